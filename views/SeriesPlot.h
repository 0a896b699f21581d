// SeriesPlot draws several GC distributions on one self-contained SVG line
// chart: GC fraction across, and up, for each distribution (series), the
// share of its own fragments per percent of GC (its density), so that files,
// records and fragment lengths of very different sizes, or of different
// lengths and so of G/C counts of different widths, can be compared by
// shape. Each series is one line in a style of its own (seriesStyle), named
// in a legend beside the plot. The x axis covers the GC fractions where some
// series has fragments, with a small margin on each side, rather than always
// 0 to 1. It draws every mark through views/SvgChart, as the bar and bias
// charts do.
#ifndef GCWINDOW_VIEWS_SERIESPLOT_H_
#define GCWINDOW_VIEWS_SERIESPLOT_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "counts/CountRange.h"
#include "views/SvgChart.h"

namespace gcwindow {

// The most series a chart draws.
constexpr std::size_t MAX_SERIES = 12;

// A line drawn from a count per G/C count of one fragment length.
struct PlotSeries {
  std::string name;  // for the legend
  CountRange counts;
};

// Writes the chart of `series` (the first MAX_SERIES of them) to `out`, as
// one SVG document, under `title` (fitted or wrapped into the canvas) and
// `subtitle`, which may hold any bytes. Each series with fragments is a
// <polyline class="series"> with a point for each G/C count it reaches and
// one past each end (at most MAX_POINTS, neighbouring counts averaged beyond
// that); a series without fragments, or of fragment length 0, has a legend
// entry but no line. The legend drops the folders that all names share and
// elides a name still too long in the middle; each line's <title> holds its
// whole name. The caller checks `out` for write errors.
void writeSeriesPlot(std::FILE* out, const std::string& title,
                     const std::string& subtitle,
                     const std::vector<PlotSeries>& series);

// The most points a series' line has.
constexpr std::size_t MAX_POINTS = 1000;

}  // namespace gcwindow

#endif  // GCWINDOW_VIEWS_SERIESPLOT_H_
