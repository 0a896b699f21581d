// SeriesPlot draws several GC distributions on one self-contained SVG line
// chart: GC fraction across, and up, for each distribution (series), the
// share of its own fragments that has each G/C count, so that files, records
// or fragment lengths of very different sizes can be compared by shape. Each
// series is one line in a colour of its own, named in a legend. The x axis
// covers the GC fractions where some series has fragments, with a small
// margin on each side, rather than always 0 to 1.
#ifndef GCWINDOW_REPORT_SERIESPLOT_H_
#define GCWINDOW_REPORT_SERIESPLOT_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "report/CountRange.h"

namespace gcwindow {

// The most series a chart draws.
constexpr std::size_t MAX_SERIES = 12;

// A line drawn from a count per G/C count of one fragment length.
struct PlotSeries {
  std::string name;  // for the legend
  CountRange counts;
};

// Writes the chart of `series` (the first MAX_SERIES of them) to `out`, as
// one SVG document, under `title` and `subtitle`, which may hold any text.
// Each series with fragments is a <polyline class="series"> with a point
// for each G/C count it reaches and one past each end (at most MAX_POINTS,
// neighbouring counts averaged beyond that); a series without fragments, or
// of fragment length 0, has a legend entry but no line. The caller checks
// `out` for write errors.
void writeSeriesPlot(std::FILE* out, const std::string& title,
                     const std::string& subtitle,
                     const std::vector<PlotSeries>& series);

// The most points a series' line has.
constexpr std::size_t MAX_POINTS = 1000;

// `text` with &, <, > and " written as XML entities.
std::string xmlEscape(const std::string& text);

}  // namespace gcwindow

#endif  // GCWINDOW_REPORT_SERIESPLOT_H_
