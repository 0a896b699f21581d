// The histogram's header where gcwindow 0.2 installed it, kept so that code
// written against that layout still builds. New code includes
// "counts/GcHistogram.h".
#ifndef GCWINDOW_REPORT_GCHISTOGRAM_H_
#define GCWINDOW_REPORT_GCHISTOGRAM_H_

#include "counts/GcHistogram.h"

#endif  // GCWINDOW_REPORT_GCHISTOGRAM_H_
