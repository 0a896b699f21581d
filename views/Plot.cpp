/*
 * Draws a GC histogram as an SVG bar chart. It gathers histogram rows into at most MAX_BARS bars,
 * computes the mean GC fraction and a rounded top for the y axis, and then writes the heading,
 * grid, bars with tooltips, x axis, axis labels, and the mean marker or a note through SvgChart,
 * in that order. Axes turns fractions and counts into canvas coordinates. It needs the plot top
 * that chart.begin returns, so the heading is written before Axes is built.
 */
#include "views/Plot.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "views/SvgChart.h"

namespace gcwindow {
namespace {

// The drawing, in SVG user units (pixels at 100%).
constexpr double WIDTH = 800;
constexpr double HEIGHT = 480;
constexpr double PLOT_LEFT = 88;
constexpr double PLOT_RIGHT = WIDTH - 24;
constexpr double PLOT_TOP = 88;
constexpr double PLOT_BOTTOM = HEIGHT - 64;
// Taken from both sides, so a bar fills 84% of its slot.
constexpr double BAR_GAP = 0.08;  // share of a bar's slot left blank each side
constexpr int TARGET_Y_TICKS = 5;
// Marks are placed to the chart base's hundredth of a pixel, like its own.
constexpr int DECIMALS = SvgChart::COORDINATE_DECIMALS;

const char* const kBarColour = "#4e79a7";
const char* const kMeanColour = "#d62728";
const char* const kAxisColour = "#333333";
const char* const kGridLine = " stroke=\"#e3e3e3\"";
const char* const kTickLine = " stroke=\"#333333\"";

// A half-open run of histogram rows; each row index is a number of G/C bases.
struct Bar {
  std::uint64_t firstRow;  // the G/C counts firstRow .. endRow - 1
  std::uint64_t endRow;
  std::uint64_t fragments;
};

// The rows of the histogram gathered into at most MAX_BARS bars of
// `rowsPerBar` neighbouring rows (the last may hold fewer).
std::vector<Bar> gatherBars(std::uint64_t rows, std::uint64_t rowsPerBar,
                            const std::uint64_t* gcHistogram) {
  std::vector<Bar> bars;
  // With 401 rows and 3 rows per bar, the bars start at 0, 3, …, 399, and the last one holds rows
  // 399 and 400 only: 134 bars in all.
  for (std::uint64_t first = 0; first < rows; first += rowsPerBar) {
    Bar bar{first, std::min(rows, first + rowsPerBar), 0};
    for (std::uint64_t j = bar.firstRow; j < bar.endRow; ++j) {
      bar.fragments += gcHistogram[j];
    }
    bars.push_back(bar);
  }
  return bars;
}

// Where fractions and fragment counts fall on the canvas.
class Axes {
 public:
  // With fragLen 100 the axis runs from -0.005 to 1.005. With fragLen 0 it runs from 0 to 1, and
  // slotEdge, which divides by fragLen, is never reached because no bars are gathered.
  Axes(int fragLen, double top, double yTop) : fragLen_(fragLen), top_(top) {
    // Each bar is centred on its GC fraction, so the axis reaches half a
    // row beyond 0 and 1.
    const double half = fragLen > 0 ? 0.5 / fragLen : 0;
    xLow_ = -half;
    xHigh_ = 1 + half;
    yTop_ = yTop;
  }

  double x(double fraction) const {
    return PLOT_LEFT +
           (fraction - xLow_) / (xHigh_ - xLow_) * (PLOT_RIGHT - PLOT_LEFT);
  }
  double y(double fragments) const {
    // 0 fragments lands on PLOT_BOTTOM and yTop lands on the plot top.
    return PLOT_BOTTOM - fragments / yTop_ * (PLOT_BOTTOM - top_);
  }
  // The GC fraction at the left edge of row `row`'s slot.
  double slotEdge(std::uint64_t row) const {
    // Row j's bar is centred on j / fragLen: with fragLen 100, row 40's slot runs from 0.395 to
    // slotEdge(41) = 0.405.
    return (static_cast<double>(row) - 0.5) / fragLen_;
  }

 private:
  int fragLen_;
  double top_;
  double xLow_ = 0, xHigh_ = 1;
  double yTop_ = 1;
};

}  // namespace

void writePlot(std::FILE* out, const GcHistogram& histogram) {
  const int fragLen = histogram.fragLen();
  const std::uint64_t* const gcHistogram = histogram.counts();
  const std::uint64_t filesRead = histogram.filesRead;
  const std::uint64_t rows = histogram.size();
  // The ceiling of rows / MAX_BARS, so 200 rows give 1 row per bar and 201 rows give 2.
  const std::uint64_t rowsPerBar = (rows + MAX_BARS - 1) / MAX_BARS;
  const std::vector<Bar> bars = fragLen > 0
                                    ? gatherBars(rows, rowsPerBar, gcHistogram)
                                    : std::vector<Bar>();

  std::uint64_t fragments = 0;
  // Row j adds j G/C bases per fragment, so gcSum / fragments / fragLen is the mean fraction. With
  // fragLen 100 and one fragment each in rows 40 and 60, gcSum is 100 and the mean is 0.5.
  long double gcSum = 0;  // G/C bases over all fragments
  for (std::uint64_t j = 0; j < rows; ++j) {
    fragments += gcHistogram[j];
    gcSum += static_cast<long double>(j) * gcHistogram[j];
  }
  const bool hasMean = fragLen > 0 && fragments > 0;
  const double mean =
      hasMean ? static_cast<double>(gcSum / fragments / fragLen) : 0;
  std::uint64_t highest = 0;
  for (const Bar& bar : bars) highest = std::max(highest, bar.fragments);
  // For a tallest bar of 1234 the step is 500 and yTop is 1500. With no fragments tickStep returns
  // its smallest step, 1, and std::max keeps yTop at 1, so axes.y never divides by zero.
  const double step = tickStep(static_cast<double>(highest), TARGET_Y_TICKS, 1);
  const double yTop =
      std::max(step, std::ceil(static_cast<double>(highest) / step) * step);

  const std::string title =
      "GC content of fragments of length " + std::to_string(fragLen);
  std::string subtitle = withThousands(filesRead) +
                         (filesRead == 1 ? " file" : " files") + " \u00b7 " +
                         withThousands(fragments) +
                         (fragments == 1 ? " fragment" : " fragments");
  char meanText[32];
  // Formatted even without a mean, and reused as the marker's label below.
  std::snprintf(meanText, sizeof meanText, "%.3f", mean);
  if (hasMean) subtitle += std::string(" \u00b7 mean GC fraction ") + meanText;

  SvgChart chart(out, WIDTH, HEIGHT);
  // begin returns the height of any extra title line, which moves the plot down.
  const double plotTop = PLOT_TOP + chart.begin(title, subtitle);
  const Axes axes(fragLen, plotTop, yTop);

  // Grid and y ticks.
  chart.group(SvgAttributes().add("class", "y-axis"));
  // Adding half a step lets the top tick survive rounding in the repeated additions. No grid line
  // is drawn at 0, where the x axis runs.
  for (double v = 0; v <= yTop + step / 2; v += step) {
    const double yy = axes.y(v);
    if (v > 0) chart.line(PLOT_LEFT, yy, PLOT_RIGHT, yy, kGridLine);
    chart.line(PLOT_LEFT - 5, yy, PLOT_LEFT, yy, kTickLine);
    chart.text(PLOT_LEFT - 8, yy + 4.5, "end", tickLabel(v, step, yTop));
  }
  chart.endGroup();

  // Bars, each with a tooltip.
  chart.group(SvgAttributes().add("class", "bars").add("fill", kBarColour));
  for (const Bar& bar : bars) {
    const double left = axes.x(axes.slotEdge(bar.firstRow));
    const double right = axes.x(axes.slotEdge(bar.endRow));
    // The gap is a share of the slot's width, so narrow and wide bars keep the same proportions.
    const double gap = (right - left) * BAR_GAP;
    const double top = axes.y(static_cast<double>(bar.fragments));
    char range[64];
    // The tooltip names one fraction for a single row and the first to last row's fractions for a
    // gathered bar. With fragLen 100 and rows 40 to 42, it reads "0.400–0.420".
    if (bar.endRow - bar.firstRow == 1) {
      std::snprintf(range, sizeof range, "%.3f",
                    static_cast<double>(bar.firstRow) / fragLen);
    } else {
      std::snprintf(range, sizeof range, "%.3f\u2013%.3f",
                    static_cast<double>(bar.firstRow) / fragLen,
                    static_cast<double>(bar.endRow - 1) / fragLen);
    }
    chart.element("rect",
                  SvgAttributes()
                      .add("class", "bar")
                      .add("x", left + gap, DECIMALS)
                      .add("y", top, DECIMALS)
                      .add("width", right - left - 2 * gap, DECIMALS)
                      .add("height", PLOT_BOTTOM - top, DECIMALS),
                  std::string("GC fraction ") + range + ": " +
                      withThousands(bar.fragments));
  }
  chart.endGroup();

  // The x axis, ticks every 0.1 of GC fraction.
  chart.group(
      SvgAttributes().add("class", "x-axis").add("stroke", kAxisColour));
  chart.line(PLOT_LEFT, PLOT_BOTTOM, PLOT_RIGHT, PLOT_BOTTOM);
  chart.line(PLOT_LEFT, plotTop, PLOT_LEFT, PLOT_BOTTOM);
  // Eleven ticks from 0.0 to 1.0; the axis reaches half a row past each end, so the ticks sit just
  // inside it.
  for (int t = 0; t <= 10; ++t) {
    const double xx = axes.x(t / 10.0);
    chart.line(xx, PLOT_BOTTOM, xx, PLOT_BOTTOM + 5);
    char label[8];
    std::snprintf(label, sizeof label, "%.1f", t / 10.0);
    chart.text(xx, PLOT_BOTTOM + 20, "middle", label, " stroke=\"none\"");
  }
  chart.endGroup();
  chart.text((PLOT_LEFT + PLOT_RIGHT) / 2, HEIGHT - 18, "middle", "GC fraction",
             " font-size=\"14\"");
  const std::string yLabel = rowsPerBar == 1 ? std::string("Fragments")
                                             : "Fragments per bar of " +
                                                   std::to_string(rowsPerBar) +
                                                   " G/C counts";
  const double yMiddle = (plotTop + PLOT_BOTTOM) / 2;
  // The rotation turns around the label's own anchor point, so the label reads upwards, centred on
  // the plot's height.
  chart.text(
      20, yMiddle, "middle", yLabel,
      SvgAttributes()
          .add("font-size", "14")
          .add("transform", "rotate(-90 " + withDecimals(20, DECIMALS) + " " +
                                withDecimals(yMiddle, DECIMALS) + ")"));

  if (hasMean) {
    const double xx = axes.x(mean);
    chart.group(SvgAttributes()
                    .add("class", "mean")
                    .add("stroke", kMeanColour)
                    .add("fill", kMeanColour));
    // The dashed line rises 4 units above the plot so that its label, 10 units above, sits clear
    // of the bars.
    chart.line(xx, plotTop - 4, xx, PLOT_BOTTOM,
               " stroke-width=\"2\" stroke-dasharray=\"6 4\"");
    chart.text(xx, plotTop - 10, "middle", std::string("mean ") + meanText,
               " stroke=\"none\"");
    chart.endGroup();
  } else {
    // Without a mean there are no bars either: fragLen 0 has no fraction to place, and otherwise
    // the histogram is empty.
    const char* note = fragLen == 0
                           ? "Fragments of length 0 have no GC fraction"
                           : "No fragments";
    chart.text((PLOT_LEFT + PLOT_RIGHT) / 2, (plotTop + PLOT_BOTTOM) / 2,
               "middle", note, " fill=\"#777777\" font-size=\"16\"");
  }
  chart.end();
}

}  // namespace gcwindow
