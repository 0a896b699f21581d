/*
 * Draws the GC bias chart of up to MAX_BIAS_SAMPLES samples through SvgChart. A first pass over
 * the drawn samples finds the percents that hold anything and the tops of the ratio and share
 * axes. The x, yRatio and yShare mappings are built from those values. The chart then draws, in
 * order, the grid, the no-bias line, the frames, the labels, then each sample's bands, ratio lines
 * and distributions, and finally the legend. SVG paints later marks over earlier ones, so this
 * order keeps the lines above the grid and the bands. begin must come before any mark and end
 * after the last.
 */
#include "views/BiasPlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "views/SvgChart.h"

namespace gcwindow {
namespace {

// Page layout in pixels: the ratio panel spans y 70 to 400 and the share panel y 470 to 690, both
// between x 80 and 640.
constexpr double WIDTH = 900;
constexpr double HEIGHT = 760;
constexpr double LEFT = 80;
constexpr double RIGHT = 640;  // the legend is to the right
constexpr double RATIO_TOP = 70;
constexpr double RATIO_BOTTOM = 400;
constexpr double SHARE_TOP = 470;
constexpr double SHARE_BOTTOM = 690;
// The marks placed here are written to a tenth of a pixel; the heading and
// the legend's names keep the chart base's hundredths.
constexpr int DECIMALS = 1;

const char* const kGridColour = "#e3e3e3";
const char* const kFrameColour = "#222222";

// `value` in as few digits as show it, for the ratio and share axes: "0",
// "0.5", "1.5".
std::string shortest(double value) {
  char text[32];
  // %g drops trailing zeros, so 2.0 prints as "2" and 0.5 as "0.5".
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

void writeBiasPlot(std::FILE* out, const std::string& title,
                   const std::vector<BiasPlotSample>& all) {
  // Samples past the limit are still counted in the subtitle and the legend note, but they are not
  // scanned or drawn.
  const std::size_t count = std::min(all.size(), MAX_BIAS_SAMPLES);
  // The percents with anything, the ratio axis and the share axis.
  int low = GC_BINS;
  int high = -1;
  // The ratio axis starts at 1.5, so the no-bias line at 1 always has room above it.
  double ratioTop = 1.5;
  double shareTop = 0;
  for (std::size_t s = 0; s < count; ++s) {
    const BiasBins& bins = all[s].bins;
    const double o = static_cast<double>(bins.observedTotal());
    const double e = bins.expectedTotal();
    for (int b = 0; b < GC_BINS; ++b) {
      if (bins.observed[b] > 0 || bins.expected[b] > 0) {
        low = std::min(low, b);
        high = std::max(high, b);
      }
      // shareTop becomes the largest share of any bin, observed or expected, across the drawn
      // samples. For example, 500 of 10,000 fragments gives 5.
      if (o > 0) shareTop = std::max(shareTop, 100 * bins.observed[b] / o);
      if (e > 0) shareTop = std::max(shareTop, 100 * bins.expected[b] / e);
      // Only bins that pass the same test used for drawing may raise the ratio axis.
      if (bins.expected[b] >= MIN_EXPECTED_DRAWN) {
        ratioTop = std::max(ratioTop, binRatio(bins, b).high);
      }
    }
  }
  // With nothing anywhere, the x axis covers the full 0..100.
  if (high < 0) {
    low = 0;
    high = 100;
  }
  // Two percents of padding are added on each side, within 0..100, and the axis is widened to ten
  // percents where 100 allows. For example, low 40 and high 42 give 38..48. Because xLow is at
  // most 98, xHigh always exceeds it, so x never divides by zero.
  const int xLow = std::max(0, low - 2);
  const int xHigh = std::min(100, std::max(high + 2, xLow + 10));
  ratioTop = std::min(ratioTop, MAX_RATIO_DRAWN);
  const double ratioStep = tickStep(ratioTop, 5);
  // The top is rounded up to a whole number of steps. With a step of 0.5, 1.62 becomes 2.0 while
  // 1.5 stays 1.5. The 1e-9 stops floating-point error from lifting a top that already sits on a
  // step.
  ratioTop = std::ceil(ratioTop / ratioStep - 1e-9) * ratioStep;
  // Falls back to 1 when no drawn sample has any fragments, so yShare never divides by zero.
  if (shareTop <= 0) shareTop = 1;
  const double shareStep = tickStep(shareTop, 5);
  shareTop = std::ceil(shareTop / shareStep - 1e-9) * shareStep;
  const auto x = [&](double percent) {
    return LEFT + (percent - xLow) / (xHigh - xLow) * (RIGHT - LEFT);
  };
  // Ratios above the axis top are clipped to the panel's top edge.
  const auto yRatio = [&](double r) {
    return RATIO_BOTTOM -
           std::min(r, ratioTop) / ratioTop * (RATIO_BOTTOM - RATIO_TOP);
  };
  const auto yShare = [&](double share) {
    return SHARE_BOTTOM - share / shareTop * (SHARE_BOTTOM - SHARE_TOP);
  };

  SvgChart chart(out, WIDTH, HEIGHT);
  chart.begin(title, std::to_string(all.size()) +
                         (all.size() == 1 ? " sample" : " samples") +
                         " \u00b7 band: 95% interval of the ratio");

  // Axes: the percents below each panel, the ratio and the share up.
  const SvgAttributes noStroke = SvgAttributes().add("stroke", "none");
  chart.group(SvgAttributes().add("class", "axes").add("stroke", kGridColour));
  // Half a step of slack keeps the top tick despite the rounding that builds up in v.
  for (double v = 0; v <= ratioTop + ratioStep / 2; v += ratioStep) {
    chart.line(LEFT, yRatio(v), RIGHT, yRatio(v), {}, DECIMALS);
    chart.text(LEFT - 8, yRatio(v) + 4.5, "end", shortest(v), noStroke,
               DECIMALS);
  }
  for (double v = 0; v <= shareTop + shareStep / 2; v += shareStep) {
    chart.line(LEFT, yShare(v), RIGHT, yShare(v), {}, DECIMALS);
    chart.text(LEFT - 8, yShare(v) + 4.5, "end", shortest(v), noStroke,
               DECIMALS);
  }
  const int xStep = static_cast<int>(tickStep(xHigh - xLow, 5, 1));
  // The first tick rounds xLow up to a multiple of the step. With xLow 38 and a step of 10, it
  // starts at 40.
  for (int p = (xLow + xStep - 1) / xStep * xStep; p <= xHigh; p += xStep) {
    // The two panels share the x axis, so each tick label is written under both.
    for (const double bottom : {RATIO_BOTTOM, SHARE_BOTTOM}) {
      chart.text(x(p), bottom + 18, "middle", std::to_string(p), noStroke,
                 DECIMALS);
    }
  }
  chart.endGroup();
  chart.element("line", SvgAttributes()
                            .add("class", "no-bias")
                            .add("x1", LEFT, DECIMALS)
                            .add("y1", yRatio(1), DECIMALS)
                            .add("x2", RIGHT, DECIMALS)
                            .add("y2", yRatio(1), DECIMALS)
                            .add("stroke", "#555555")
                            .add("stroke-dasharray", "2 3"));
  // Each panel's frame: its left and bottom edges.
  chart.segments({{{LEFT, RATIO_TOP}, {LEFT, RATIO_BOTTOM}},
                  {{LEFT, RATIO_BOTTOM}, {RIGHT, RATIO_BOTTOM}},
                  {{LEFT, SHARE_TOP}, {LEFT, SHARE_BOTTOM}},
                  {{LEFT, SHARE_BOTTOM}, {RIGHT, SHARE_BOTTOM}}},
                 SvgAttributes().add("stroke", kFrameColour), DECIMALS);
  for (const double bottom : {RATIO_BOTTOM, SHARE_BOTTOM}) {
    chart.text((LEFT + RIGHT) / 2, bottom + 40, "middle",
               "GC content of the fragment (%)", {}, DECIMALS);
  }
  // Each label is moved to x 24 at its panel's middle, then turned a quarter turn so it reads
  // bottom-up.
  const struct {
    double middle;
    const char* label;
  } upLabels[] = {{(RATIO_TOP + RATIO_BOTTOM) / 2, "observed / expected"},
                  {(SHARE_TOP + SHARE_BOTTOM) / 2, "fragments (%)"}};
  for (const auto& up : upLabels) {
    chart.text(SvgAttributes()
                   .add("transform", "translate(24 " +
                                         withDecimals(up.middle, DECIMALS) +
                                         ") rotate(-90)")
                   .add("text-anchor", "middle"),
               up.label);
  }

  for (std::size_t s = 0; s < count; ++s) {
    const BiasBins& bins = all[s].bins;
    // The same index picks the legend swatch's colour, so each series matches its legend entry.
    const char* colour = seriesStyle(s).colour;
    // The band and the ratio line, in runs of drawn bins.
    std::vector<SvgPoint> high, ratio, low;
    // Draws the gathered run as one band with its line over it, then empties the buffers. Bins
    // below MIN_EXPECTED_DRAWN end a run rather than being bridged. For example, bins 30 to 40 and
    // 42 to 50 with bin 41 too thin give two separate bands.
    const auto flush = [&]() {
      if (ratio.empty()) return;
      chart.band(high, low,
                 SvgAttributes()
                     .add("class", "band")
                     .add("fill", colour)
                     .add("fill-opacity", "0.18")
                     .add("stroke", "none"),
                 DECIMALS);
      chart.polyline(ratio,
                     SvgAttributes()
                         .add("class", "ratio")
                         .add("fill", "none")
                         .add("stroke", colour)
                         .add("stroke-width", "2"),
                     DECIMALS);
      high.clear();
      ratio.clear();
      low.clear();
    };
    for (int b = 0; b < GC_BINS; ++b) {
      if (bins.expected[b] >= MIN_EXPECTED_DRAWN) {
        const BinRatio r = binRatio(bins, b);
        high.push_back({x(b), yRatio(r.high)});
        ratio.push_back({x(b), yRatio(r.ratio)});
        low.push_back({x(b), yRatio(r.low)});
      } else {
        flush();
      }
    }
    // Draws a run that reaches the last bin.
    flush();
    // The two distributions.
    const double o = static_cast<double>(bins.observedTotal());
    const double e = bins.expectedTotal();
    // Expected is drawn first so that observed lies over it. A sample with no fragments of one
    // kind skips that line.
    for (const bool observed : {false, true}) {
      const double total = observed ? o : e;
      if (total <= 0) continue;
      std::vector<SvgPoint> shares;
      // Only the visible percents are drawn, so the lines stay within the panel's width.
      for (int b = xLow; b <= xHigh; ++b) {
        const double v =
            observed ? static_cast<double>(bins.observed[b]) : bins.expected[b];
        shares.push_back({x(b), yShare(100 * v / total)});
      }
      SvgAttributes style;
      style.add("class", observed ? "observed" : "expected")
          .add("fill", "none")
          .add("stroke", colour)
          .add("stroke-width", "1.5");
      if (!observed) style.add("stroke-dasharray", "5 3");
      chart.polyline(shares, style, DECIMALS);
    }
  }

  // The legend: names without the folders they share, elided to fit.
  std::vector<std::string> names;
  for (std::size_t s = 0; s < count; ++s) names.push_back(all[s].name);
  // Leading folders that every name shares are dropped so the names can be told apart.
  names = withoutSharedFolders(names);
  double y = RATIO_TOP + 10;
  chart.group(SvgAttributes().add("class", "legend"));
  for (std::size_t s = 0; s < count; ++s) {
    chart.element("rect", SvgAttributes()
                              .add("x", RIGHT + 20, DECIMALS)
                              .add("y", y - 11, DECIMALS)
                              .add("width", "14")
                              .add("height", "14")
                              .add("fill", seriesStyle(s).colour));
    // Names are elided to the 210 pixels between the swatch and the page edge, at font size 13.
    chart.text(RIGHT + 40, y, "start",
               elideMiddle(validUtf8(names[s]), WIDTH - RIGHT - 50, 13),
               SvgAttributes().add("font-size", "13"));
    y += 22;
  }
  // A note lists the samples that were left undrawn.
  if (all.size() > count) {
    chart.text(RIGHT + 20, y, nullptr,
               "and " + std::to_string(all.size() - count) + " more, not drawn",
               {}, DECIMALS);
    y += 22;
  }
  const SvgAttributes noteColour = SvgAttributes().add("fill", "#444444");
  // The notes follow the last legend row.
  chart.text(RIGHT + 20, y + 12, nullptr, "band: 95% interval", noteColour,
             DECIMALS);
  chart.text(RIGHT + 20, y + 34, nullptr, "below: observed (solid),",
             noteColour, DECIMALS);
  chart.text(RIGHT + 20, y + 52, nullptr, "expected (dashed)", noteColour,
             DECIMALS);
  chart.endGroup();
  chart.end();
}

}  // namespace gcwindow
