#include "views/SeriesPlot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace gcwindow {
namespace {

// The drawing, in SVG user units (pixels at 100%): the plot on the left, the
// legend in a column on the right, as wide as its names need up to
// LEGEND_NAME_WIDTH.
constexpr double WIDTH = 960;
constexpr double HEIGHT = 480;
constexpr double PLOT_LEFT = 80;
constexpr double PLOT_TOP = 88;
constexpr double PLOT_BOTTOM = HEIGHT - 64;
constexpr double LEGEND_GAP = 22;          // between the plot and the legend
constexpr double RIGHT_MARGIN = 16;        // right of the legend
constexpr double LEGEND_NAME_WIDTH = 300;  // longer names are elided
// The margin on each side of the GC fractions that have fragments, as a
// share of their span, and at least MIN_MARGIN of GC fraction and one G/C
// count of each series.
constexpr double MARGIN_SHARE = 0.05;
constexpr double MIN_MARGIN = 0.02;
constexpr int TARGET_TICKS = 5;

const char* const kAxisColour = "#333333";

// Whether `series` draws a line: it has fragments of a length above 0.
bool drawsLine(const PlotSeries& series) {
  return series.counts.fragLen > 0 && !series.counts.counts.empty();
}

struct Point {
  double fraction;  // GC fraction
  double density;   // share of the series' fragments per percent of GC
};

// The points of a series' line: each G/C count it reaches and one past each
// end, neighbouring counts averaged into at most MAX_POINTS points. A G/C
// count spans 100 / fragLen percent of GC, so a share per count times
// fragLen / 100 is a share per percent, the same for every length.
std::vector<Point> linePoints(const CountRange& counts) {
  const double total = static_cast<double>(counts.total());
  const std::uint64_t fragLen = static_cast<std::uint64_t>(counts.fragLen);
  const std::uint64_t first = counts.first > 0 ? counts.first - 1 : 0;
  const std::uint64_t last =
      std::min(fragLen, counts.first + counts.counts.size());
  const std::uint64_t span = last - first + 1;
  const std::uint64_t perPoint = (span + MAX_POINTS - 1) / MAX_POINTS;
  std::vector<Point> points;
  for (std::uint64_t from = first; from <= last; from += perPoint) {
    const std::uint64_t to = std::min(last + 1, from + perPoint);
    double sum = 0;
    for (std::uint64_t gc = from; gc < to; ++gc) {
      sum += static_cast<double>(counts[gc]);
    }
    const double middle = (static_cast<double>(from + to) - 1) / 2;
    points.push_back({middle / static_cast<double>(fragLen),
                      sum / static_cast<double>(to - from) / total *
                          static_cast<double>(fragLen) / 100});
  }
  return points;
}

}  // namespace

void writeSeriesPlot(std::FILE* out, const std::string& title,
                     const std::string& subtitle,
                     const std::vector<PlotSeries>& allSeries) {
  const std::vector<PlotSeries> series(
      allSeries.begin(),
      allSeries.begin() + std::min(allSeries.size(), MAX_SERIES));
  std::vector<std::vector<Point>> lines;
  double low = 1, high = 0, top = 0;
  // Wide enough that the point past each end of every line shows.
  double margin = MIN_MARGIN;
  for (const PlotSeries& s : series) {
    lines.push_back(drawsLine(s) ? linePoints(s.counts) : std::vector<Point>());
    if (!drawsLine(s)) continue;
    const double fragLen = s.counts.fragLen;
    low = std::min(low, static_cast<double>(s.counts.first) / fragLen);
    high = std::max(
        high, static_cast<double>(s.counts.first + s.counts.counts.size() - 1) /
                  fragLen);
    for (const Point& p : lines.back()) top = std::max(top, p.density);
    margin = std::max(margin, 1 / fragLen);
  }
  const bool hasLines = high >= low;
  if (!hasLines) {
    low = 0;
    high = 1;
    top = 1;
  }
  margin = std::max(margin, (high - low) * MARGIN_SHARE);
  const double xLow = std::max(0.0, low - margin);
  const double xHigh = std::min(1.0, high + margin);
  const double xStep = tickStep(xHigh - xLow, TARGET_TICKS);
  const double yStep = tickStep(top, TARGET_TICKS);
  const double yTop = std::ceil(top / yStep - 1e-9) * yStep;

  std::vector<LegendEntry> entries;
  for (std::size_t i = 0; i < series.size(); ++i) {
    entries.push_back(
        {series[i].name.empty() ? std::string("(no name)") : series[i].name,
         drawsLine(series[i]) ? "" : " (no fragments)", seriesStyle(i)});
  }
  const double legendLeft =
      WIDTH - RIGHT_MARGIN - SvgChart::legendWidth(entries, LEGEND_NAME_WIDTH);
  const double plotRight = legendLeft - LEGEND_GAP;

  SvgChart chart(out, WIDTH, HEIGHT);
  const double plotTop = PLOT_TOP + chart.begin(title, subtitle);
  const auto x = [&](double fraction) {
    return PLOT_LEFT +
           (fraction - xLow) / (xHigh - xLow) * (plotRight - PLOT_LEFT);
  };
  const auto y = [&](double density) {
    return PLOT_BOTTOM - density / yTop * (PLOT_BOTTOM - plotTop);
  };
  const std::string axisLine = std::string(" stroke=\"") + kAxisColour + "\"";

  // Grid, axes and ticks.
  chart.group(SvgAttributes().add("class", "y-axis"));
  for (double v = 0; v <= yTop + yStep / 2; v += yStep) {
    const double yy = y(v);
    if (v > 0) chart.line(PLOT_LEFT, yy, plotRight, yy, " stroke=\"#e3e3e3\"");
    chart.text(PLOT_LEFT - 8, yy + 4.5, "end", tickLabel(v, yStep, yTop));
  }
  chart.endGroup();
  chart.group(SvgAttributes().add("class", "x-axis"));
  chart.line(PLOT_LEFT, PLOT_BOTTOM, plotRight, PLOT_BOTTOM, axisLine.c_str());
  chart.line(PLOT_LEFT, plotTop, PLOT_LEFT, PLOT_BOTTOM, axisLine.c_str());
  for (double t = std::ceil(xLow / xStep - 1e-9) * xStep; t <= xHigh + 1e-9;
       t += xStep) {
    const double xx = x(t);
    chart.line(xx, PLOT_BOTTOM, xx, PLOT_BOTTOM + 5, axisLine.c_str());
    chart.text(xx, PLOT_BOTTOM + 20, "middle", tickLabel(t, xStep, 1));
  }
  chart.endGroup();
  chart.text((PLOT_LEFT + plotRight) / 2, HEIGHT - 18, "middle", "GC fraction",
             " font-size=\"14\"");
  const double yMiddle = (plotTop + PLOT_BOTTOM) / 2;
  chart.text(
      20, yMiddle, "middle", "Share of fragments per percent of GC",
      SvgAttributes()
          .add("font-size", "14")
          .add("transform", "rotate(-90 20 " + withDecimals(yMiddle, 2) + ")"));

  // The lines, then the legend.
  chart.group(SvgAttributes()
                  .add("class", "lines")
                  .add("fill", "none")
                  .add("stroke-width", "2"));
  for (std::size_t i = 0; i < series.size(); ++i) {
    if (lines[i].empty()) continue;
    const LineStyle style = seriesStyle(i);
    SvgAttributes stroke;
    stroke.add("class", "series").add("stroke", style.colour);
    if (style.dash[0] != '\0') stroke.add("stroke-dasharray", style.dash);
    std::vector<SvgPoint> points;
    for (const Point& p : lines[i]) {
      points.push_back({x(p.fraction), y(p.density)});
    }
    // The tooltip holds the whole name, which the legend may shorten.
    chart.polyline(points, stroke, series[i].name);
  }
  chart.endGroup();
  chart.legend(entries, legendLeft, plotTop, LEGEND_NAME_WIDTH);
  if (!hasLines) {
    chart.text((PLOT_LEFT + plotRight) / 2, (plotTop + PLOT_BOTTOM) / 2,
               "middle", "No fragments", " fill=\"#777777\" font-size=\"16\"");
  }
  chart.end();
}

}  // namespace gcwindow
