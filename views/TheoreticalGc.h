// TheoreticalGc writes a GC distribution as the theoretical GC content curve
// that MultiQC's FastQC section draws as a dashed line beside the reads' GC
// curves: a first line "# FastQC theoretical GC content curve: <name>", then
// 101 lines "<P>\t<V>" for P from 0 to 100, where V is the percentage of all
// fragments whose GC fraction rounds to P percent, with three decimals.
//
// The GC fraction of a fragment with gc G/C bases is the exact rational
// gc / fragLen, rounded half up to a whole percent in integer arithmetic: no
// floating-point step can move a fragment into a neighbouring percent.
//
// Memory: 101 sums on the stack. Reads the histogram only.
#ifndef GCWINDOW_VIEWS_THEORETICALGC_H_
#define GCWINDOW_VIEWS_THEORETICALGC_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "counts/BiasBins.h"
#include "counts/GcHistogram.h"

namespace gcwindow {

// The curve's first line up to the name, as MultiQC looks for it.
constexpr char THEORETICAL_GC_HEADER[] =
    "# FastQC theoretical GC content curve: ";

// Writes the curve of `histogram` to `out` under `name`, whose control
// characters (line feeds, tabs, ...) are written as spaces. Fragments of length
// 0 have no GC fraction and a histogram without fragments has nothing to
// share out: every V is then 0.000. The caller checks `out` for write errors.
void writeTheoreticalGc(std::FILE* out, const GcHistogram& histogram,
                        const std::string& name);

}  // namespace gcwindow

#endif  // GCWINDOW_VIEWS_THEORETICALGC_H_
