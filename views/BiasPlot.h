// BiasPlot draws the GC bias of one or more samples as a self-contained SVG:
// above, each sample's ratio of observed to expected fragments by GC
// percent, as a line over a band of its 95% interval, with the line of no
// bias at 1; below, each sample's observed (solid) and expected (dashed)
// distributions, as the percent of its fragments in each GC percent. One
// colour per sample, named in a legend; the x axes cover the percents where
// some sample expects or observes fragments.
//
// Ratios are drawn where a bin expects at least MIN_EXPECTED_DRAWN
// fragments (elsewhere the interval spans the whole axis and says nothing),
// and the ratio axis runs from 0 to the highest such interval end, at most
// MAX_RATIO_DRAWN, beyond which lines are clipped.
//
// It draws through views/SvgChart, as the other charts do: its heading,
// ticks, palette, every mark (grid, frame, bands, lines, legend) and every
// text (names made valid UTF-8 and escaped; legend names without the
// folders they share, elided in the middle to fit).
//
// Memory: a few points per bin per sample. The caller checks `out` for
// write errors; safe from any thread.
#ifndef GCWINDOW_VIEWS_BIASPLOT_H_
#define GCWINDOW_VIEWS_BIASPLOT_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "counts/BiasBins.h"

namespace gcwindow {

constexpr double MIN_EXPECTED_DRAWN = 1.0;
constexpr double MAX_RATIO_DRAWN = 4.0;
// The most samples drawn; the legend says how many more there were.
constexpr std::size_t MAX_BIAS_SAMPLES = 12;

struct BiasPlotSample {
  std::string name;
  BiasBins bins;
};

// Writes the chart of `samples` to `out` under `title`.
void writeBiasPlot(std::FILE* out, const std::string& title,
                   const std::vector<BiasPlotSample>& samples);

}  // namespace gcwindow

#endif  // GCWINDOW_VIEWS_BIASPLOT_H_
