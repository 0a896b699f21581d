// Plot draws the GC distribution of a run as a self-contained SVG bar chart:
// GC fraction from 0 to 1 across, fragments up, one bar per G/C count (or,
// when there are more than MAX_BARS counts, per run of neighbouring counts
// added together), with the mean GC fraction marked and a title giving the
// fragment length, the number of files read and the number of fragments.
// Its preamble, heading, ticks, text and every other mark come from
// views/SvgChart, shared with the line and bias charts.
#ifndef GCWINDOW_VIEWS_PLOT_H_
#define GCWINDOW_VIEWS_PLOT_H_

#include <cstdint>
#include <cstdio>

#include "counts/GcHistogram.h"

namespace gcwindow {

// The most bars a chart draws.
constexpr std::uint64_t MAX_BARS = 200;

// Writes the chart of `histogram` to `out`, as one SVG document; the title
// gives its filesRead.
// Each bar is a <rect class="bar"> whose height is proportional to its
// fragments. With fragLen 0, or no fragments, the axes carry a note instead
// of bars. The caller checks `out` for write errors.
void writePlot(std::FILE* out, const GcHistogram& histogram);

}  // namespace gcwindow

#endif  // GCWINDOW_VIEWS_PLOT_H_
