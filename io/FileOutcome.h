// FileOutcome is what became of one input of a run: whether it opened, and
// if it did, whether its text was read to its end or why not. Every reader
// of genome files reports through it, so that a new fault reaches the
// messages, the exit status and the Python package with nothing more.
//
// A plain value; safe to read from several threads.
#ifndef GCWINDOW_IO_FILEOUTCOME_H_
#define GCWINDOW_IO_FILEOUTCOME_H_

#include <string>

#include "io/InputFault.h"

namespace gcwindow {

// What became of one input.
struct FileOutcome {
  bool opened = false;                   // false: the file could not be opened
  int openErrno = 0;                     // why not, when it could not
  InputFault fault = InputFault::kNone;  // why its text ended early
  std::string faultText;                 // the fault in words; "" for kNone
  // The text has Windows line ends (CR LF): its CRs are not bases, so no
  // window across a line end was counted. Seen at the first line end after
  // every lineEndPeriod() bytes of text (see LineEndProbe).
  bool crlfLineEnds = false;
};

}  // namespace gcwindow

#endif  // GCWINDOW_IO_FILEOUTCOME_H_
