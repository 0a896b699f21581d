/*
 * Writes one GC-content histogram as a self-contained SVG bar chart. writePlot groups the
 * histogram's rows, one per G/C count, into bars with gatherBars, totals fragments and G/C bases
 * for the mean GC fraction, and picks a rounded y range with tickStep. Chart maps GC fractions and
 * fragment counts to drawing coordinates and prints <text> and <line> elements; setYTop must come
 * before any y() call. Title and grid come first, then bars with tooltips, then the axes, and last
 * the mean line or a note saying why there is none.
 */
#include "report/Plot.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace gcwindow {
namespace {

// The drawing, in SVG user units (pixels at 100%).
constexpr double WIDTH = 800;
constexpr double HEIGHT = 480;
constexpr double PLOT_LEFT = 88;
constexpr double PLOT_RIGHT = WIDTH - 24;
constexpr double PLOT_TOP = 88;
constexpr double PLOT_BOTTOM = HEIGHT - 64;
constexpr double BAR_GAP = 0.08;  // share of a bar's slot left blank each side
constexpr int TARGET_Y_TICKS = 5;

const char* const kFont = "DejaVu Sans, Helvetica, Arial, sans-serif";
const char* const kBarColour = "#4e79a7";
const char* const kMeanColour = "#d62728";
const char* const kAxisColour = "#333333";
// Attribute text for Chart::line and Chart::text, which append it as given, so it begins with a
// space.
const char* const kGridLine = " stroke=\"#e3e3e3\"";
const char* const kTickLine = " stroke=\"#333333\"";

// "48,452".
std::string withThousands(std::uint64_t n) {
  std::string digits = std::to_string(n);
  // Inserts from the right so earlier positions stay put: "48452" has size 5, a comma goes in
  // before index 2, and the loop stops at i = 2.
  for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
  return digits;
}

// A y tick label: plain with thousands separators below a million, else in
// the unit of the axis top ("1.5M", "2G").
std::string tickLabel(double value, double top) {
  static const char* const kSuffixes[] = {"M", "G", "T", "P", "E"};
  // Value 0 takes this path even on a large axis, so the bottom tick reads "0" rather than "0M".
  if (top < 1e6 || value == 0) {
    return withThousands(static_cast<std::uint64_t>(value));
  }
  double unit = 1e6;
  std::size_t s = 0;
  // Picks the largest unit, up to E, that the axis top reaches a thousand of: a top of 2.5e9 stops
  // at 1e9, so 1.5e9 reads "1.5G".
  while (s + 1 < sizeof kSuffixes / sizeof kSuffixes[0] && top >= unit * 1000) {
    unit *= 1000;
    ++s;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%g%s", value / unit, kSuffixes[s]);
  return text;
}

// A step of 1, 2 or 5 times a power of ten, at least 1, that divides
// [0, max] into about TARGET_Y_TICKS parts.
double tickStep(double max) {
  const double raw = max / TARGET_Y_TICKS;
  // Counts are whole, so no step is below 1; this also keeps a maximum of 0 away from log10(0).
  if (raw <= 1) return 1;
  // Example: max 48452 gives raw 9690.4 and magnitude 1000; 1000, 2000 and 5000 all fall short, so
  // the step is 10000.
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (m * magnitude >= raw) return m * magnitude;
  }
  return 10 * magnitude;
}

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
  for (std::uint64_t first = 0; first < rows; first += rowsPerBar) {
    // endRow is clamped to rows: with 101 rows and 3 rows per bar, the last bar holds rows 99 and
    // 100 only.
    Bar bar{first, std::min(rows, first + rowsPerBar), 0};
    for (std::uint64_t j = bar.firstRow; j < bar.endRow; ++j) {
      bar.fragments += gcHistogram[j];
    }
    bars.push_back(bar);
  }
  return bars;
}

class Chart {
 public:
  Chart(std::FILE* out, int fragLen) : out_(out), fragLen_(fragLen) {
    // Each bar is centred on its GC fraction, so the axis reaches half a
    // row beyond 0 and 1.
    const double half = fragLen > 0 ? 0.5 / fragLen : 0;
    // Example: fragLen 100 gives an axis from -0.005 to 1.005; fragLen 0 gives 0 to 1.
    xLow_ = -half;
    xHigh_ = 1 + half;
  }

  double x(double fraction) const {
    return PLOT_LEFT +
           (fraction - xLow_) / (xHigh_ - xLow_) * (PLOT_RIGHT - PLOT_LEFT);
  }
  double y(double fragments) const {
    // yTop_ maps to PLOT_TOP and 0 to PLOT_BOTTOM; SVG y grows downwards, hence the subtraction.
    return PLOT_BOTTOM - fragments / yTop_ * (PLOT_BOTTOM - PLOT_TOP);
  }
  // The GC fraction at the left edge of row `row`'s slot.
  double slotEdge(std::uint64_t row) const {
    // Row 0's left edge is xLow_, so the first bar starts at PLOT_LEFT. It is only called for
    // bars, which writePlot leaves empty when fragLen is 0, so fragLen_ is not 0 here.
    return (static_cast<double>(row) - 0.5) / fragLen_;
  }

  void setYTop(double top) { yTop_ = top; }

  void text(double x, double y, const char* anchor, const std::string& body,
            const char* extra = "") const {
    std::fprintf(out_,
                 "<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"%s\"%s>%s</text>\n",
                 x, y, anchor, extra, body.c_str());
  }
  void line(double x1, double y1, double x2, double y2,
            const char* extra = "") const {
    std::fprintf(out_,
                 "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"%s/>\n",
                 x1, y1, x2, y2, extra);
  }

 private:
  std::FILE* out_;
  int fragLen_;
  double xLow_ = 0, xHigh_ = 1;
  double yTop_ = 1;
};

}  // namespace

void writePlot(std::FILE* out, const GcHistogram& histogram) {
  const int fragLen = histogram.fragLen();
  const std::uint64_t* const gcHistogram = histogram.counts();
  const std::uint64_t filesRead = histogram.filesRead;
  const std::uint64_t rows = histogram.size();
  // Ceiling division: just enough rows per bar that there are at most MAX_BARS bars.
  const std::uint64_t rowsPerBar = (rows + MAX_BARS - 1) / MAX_BARS;
  const std::vector<Bar> bars = fragLen > 0
                                    ? gatherBars(rows, rowsPerBar, gcHistogram)
                                    : std::vector<Bar>();

  std::uint64_t fragments = 0;
  // Each row index is a G/C count, so summing index times fragments gives the G/C bases of all
  // fragments.
  long double gcSum = 0;  // G/C bases over all fragments
  for (std::uint64_t j = 0; j < rows; ++j) {
    fragments += gcHistogram[j];
    gcSum += static_cast<long double>(j) * gcHistogram[j];
  }
  const bool hasMean = fragLen > 0 && fragments > 0;
  // Example: fragLen 4 with 2 fragments at count 1 and 2 at count 3 gives gcSum 8, fragments 4 and
  // mean 8 / 4 / 4 = 0.5.
  const double mean =
      hasMean ? static_cast<double>(gcSum / fragments / fragLen) : 0;
  // The y axis fits the tallest bar, which may sum several rows, not the largest single row.
  std::uint64_t highest = 0;
  for (const Bar& bar : bars) highest = std::max(highest, bar.fragments);
  const double step = tickStep(static_cast<double>(highest));
  // With no fragments highest is 0, the step is 1 and the max makes yTop 1, so y() never divides
  // by 0; otherwise 48452 with step 10000 gives 50000.
  const double yTop =
      std::max(step, std::ceil(static_cast<double>(highest) / step) * step);

  Chart chart(out, fragLen);
  chart.setYTop(yTop);
  const std::string title =
      "GC content of fragments of length " + std::to_string(fragLen);
  std::string subtitle = withThousands(filesRead) +
                         (filesRead == 1 ? " file" : " files") + " \u00b7 " +
                         withThousands(fragments) +
                         (fragments == 1 ? " fragment" : " fragments");
  char meanText[32];
  // Formatted even without a mean, but shown only when hasMean.
  std::snprintf(meanText, sizeof meanText, "%.3f", mean);
  if (hasMean) subtitle += std::string(" \u00b7 mean GC fraction ") + meanText;

  // The root fill sets the default text colour; %% prints a literal percent sign.
  std::fprintf(out,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" "
               "height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" font-family=\"%s\" "
               "font-size=\"13\" fill=\"%s\">\n"
               "<title>%s</title>\n"
               "<desc>%s</desc>\n"
               "<rect width=\"100%%\" height=\"100%%\" fill=\"#ffffff\"/>\n",
               WIDTH, HEIGHT, WIDTH, HEIGHT, kFont, kAxisColour, title.c_str(),
               subtitle.c_str());
  chart.text(WIDTH / 2, 30, "middle", title,
             " font-size=\"18\" font-weight=\"bold\"");
  chart.text(WIDTH / 2, 54, "middle", subtitle, " fill=\"#555555\"");

  // Grid and y ticks.
  std::fprintf(out, "<g class=\"y-axis\">\n");
  // Half a step of slack lets v still reach the top tick despite rounding, giving yTop / step + 1
  // ticks.
  for (double v = 0; v <= yTop + step / 2; v += step) {
    const double yy = chart.y(v);
    // No grid line at 0, where the x axis is drawn.
    if (v > 0) chart.line(PLOT_LEFT, yy, PLOT_RIGHT, yy, kGridLine);
    chart.line(PLOT_LEFT - 5, yy, PLOT_LEFT, yy, kTickLine);
    chart.text(PLOT_LEFT - 8, yy + 4.5, "end", tickLabel(v, yTop));
  }
  std::fprintf(out, "</g>\n");

  // Bars, each with a tooltip.
  std::fprintf(out, "<g class=\"bars\" fill=\"%s\">\n", kBarColour);
  for (const Bar& bar : bars) {
    const double left = chart.x(chart.slotEdge(bar.firstRow));
    const double right = chart.x(chart.slotEdge(bar.endRow));
    // BAR_GAP of each slot's width stays blank on both sides, so neighbouring bars stand apart.
    const double gap = (right - left) * BAR_GAP;
    const double top = chart.y(static_cast<double>(bar.fragments));
    char range[64];
    // A one-row bar shows its GC fraction; a grouped bar shows its first and last rows' fractions,
    // e.g. rows 10 to 14 of fragLen 100 read 0.100–0.140.
    if (bar.endRow - bar.firstRow == 1) {
      std::snprintf(range, sizeof range, "%.3f",
                    static_cast<double>(bar.firstRow) / fragLen);
    } else {
      std::snprintf(range, sizeof range, "%.3f\u2013%.3f",
                    static_cast<double>(bar.firstRow) / fragLen,
                    static_cast<double>(bar.endRow - 1) / fragLen);
    }
    std::fprintf(out,
                 "<rect class=\"bar\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" "
                 "height=\"%.2f\"><title>GC fraction %s: %s</title></rect>\n",
                 left + gap, top, right - left - 2 * gap, PLOT_BOTTOM - top,
                 range, withThousands(bar.fragments).c_str());
  }
  std::fprintf(out, "</g>\n");

  // The x axis, ticks every 0.1 of GC fraction.
  std::fprintf(out, "<g class=\"x-axis\" stroke=\"%s\">\n", kAxisColour);
  // These lines carry no stroke attribute and take the group's axis colour.
  chart.line(PLOT_LEFT, PLOT_BOTTOM, PLOT_RIGHT, PLOT_BOTTOM);
  chart.line(PLOT_LEFT, PLOT_TOP, PLOT_LEFT, PLOT_BOTTOM);
  for (int t = 0; t <= 10; ++t) {
    const double xx = chart.x(t / 10.0);
    chart.line(xx, PLOT_BOTTOM, xx, PLOT_BOTTOM + 5);
    char label[8];
    std::snprintf(label, sizeof label, "%.1f", t / 10.0);
    // stroke none keeps the group's stroke from outlining the labels.
    chart.text(xx, PLOT_BOTTOM + 20, "middle", label, " stroke=\"none\"");
  }
  std::fprintf(out, "</g>\n");
  chart.text((PLOT_LEFT + PLOT_RIGHT) / 2, HEIGHT - 18, "middle", "GC fraction",
             " font-size=\"14\"");
  // When rows are grouped, the label says how many G/C counts each bar sums.
  const std::string yLabel = rowsPerBar == 1 ? std::string("Fragments")
                                             : "Fragments per bar of " +
                                                   std::to_string(rowsPerBar) +
                                                   " G/C counts";
  char rotate[64];
  // The rotation centre is the label's own anchor, so it turns in place to read upwards.
  std::snprintf(rotate, sizeof rotate,
                " font-size=\"14\" transform=\"rotate(-90 %.2f %.2f)\"", 20.0,
                (PLOT_TOP + PLOT_BOTTOM) / 2);
  chart.text(20, (PLOT_TOP + PLOT_BOTTOM) / 2, "middle", yLabel, rotate);

  if (hasMean) {
    const double xx = chart.x(mean);
    std::fprintf(out, "<g class=\"mean\" stroke=\"%s\" fill=\"%s\">\n",
                 kMeanColour, kMeanColour);
    chart.line(xx, PLOT_TOP - 4, xx, PLOT_BOTTOM,
               " stroke-width=\"2\" stroke-dasharray=\"6 4\"");
    chart.text(xx, PLOT_TOP - 10, "middle", std::string("mean ") + meanText,
               " stroke=\"none\"");
    std::fprintf(out, "</g>\n");
  } else {
    // With fragLen 0 there is no GC fraction to plot; otherwise the histogram holds no fragments.
    const char* note = fragLen == 0
                           ? "Fragments of length 0 have no GC fraction"
                           : "No fragments";
    chart.text((PLOT_LEFT + PLOT_RIGHT) / 2, (PLOT_TOP + PLOT_BOTTOM) / 2,
               "middle", note, " fill=\"#777777\" font-size=\"16\"");
  }
  std::fprintf(out, "</svg>\n");
}

}  // namespace gcwindow
