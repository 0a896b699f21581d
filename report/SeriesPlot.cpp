/*
 * Draws several GC distributions as coloured polylines on one SVG chart with a legend.
 * writeSeriesPlot keeps the first MAX_SERIES series, turns each that drawsLine accepts into points
 * with linePoints, and gathers the span of GC fractions reached and the tallest share. That span,
 * widened by a margin and clamped to 0..1, fixes the x axis; the tallest share fixes the y axis;
 * the x and y lambdas map data to drawing coordinates. Grid, axes, lines and legend follow, and
 * caller-supplied text passes through xmlEscape.
 */
#include "report/SeriesPlot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace gcwindow {
namespace {

// The drawing, in SVG user units (pixels at 100%): the plot on the left, the
// legend in a column on the right.
constexpr double WIDTH = 960;
constexpr double HEIGHT = 480;
constexpr double PLOT_LEFT = 80;
constexpr double PLOT_RIGHT = 690;
constexpr double PLOT_TOP = 88;
constexpr double PLOT_BOTTOM = HEIGHT - 64;
constexpr double LEGEND_LEFT = 712;
constexpr double LEGEND_ROW = 22;
constexpr std::size_t LEGEND_NAME_BYTES = 30;  // longer names are cut
// The margin on each side of the GC fractions that have fragments, as a
// share of their span, and at least MIN_MARGIN of GC fraction and one G/C
// count of each series.
constexpr double MARGIN_SHARE = 0.05;
constexpr double MIN_MARGIN = 0.02;
constexpr int TARGET_TICKS = 5;

const char* const kFont = "DejaVu Sans, Helvetica, Arial, sans-serif";
const char* const kAxisColour = "#333333";
// Twelve colours that stay apart from one another.
const char* const kColours[MAX_SERIES] = {
    "#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f", "#edc948",
    "#b07aa1", "#ff9da7", "#9c755f", "#bab0ac", "#17becf", "#6b6ecf"};

// A step of 1, 2 or 5 times a power of ten that divides `span` into about
// TARGET_TICKS parts.
double tickStep(double span) {
  const double raw = span / TARGET_TICKS;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0}) {
    // The 0.999 keeps rounding from skipping a step raw already equals: span 0.5 gives raw 0.1,
    // magnitude 0.1 and step 0.1 rather than 0.2. span must be above 0 for log10.
    if (m * magnitude >= raw * 0.999) return m * magnitude;
  }
  return 10 * magnitude;
}

// A tick label with as many decimals as `step` needs.
std::string tickLabel(double value, double step) {
  // Decimals are the ceiling of -log10(step): step 0.05 gives 2 ("0.15"), step 2 gives 0 after the
  // clamp, and the 1e-9 keeps step 0.1 at 1 decimal when log10 rounds just past 1.
  const int decimals =
      std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Whether `series` draws a line: it has fragments of a length above 0.
bool drawsLine(const PlotSeries& series) {
  return series.counts.fragLen > 0 && !series.counts.counts.empty();
}

struct Point {
  double fraction;  // GC fraction
  double share;     // of the series' fragments, per G/C count
};

// The points of a series' line: each G/C count it reaches and one past each
// end, neighbouring counts averaged into at most MAX_POINTS points.
std::vector<Point> linePoints(const CountRange& counts) {
  const double total = static_cast<double>(counts.total());
  const std::uint64_t fragLen = static_cast<std::uint64_t>(counts.fragLen);
  // One count below the lowest with fragments, unless that is already 0.
  const std::uint64_t first = counts.first > 0 ? counts.first - 1 : 0;
  // One count above the highest with fragments, clamped to fragLen, the most G/C bases a fragment
  // can have.
  const std::uint64_t last =
      std::min(fragLen, counts.first + counts.counts.size());
  const std::uint64_t span = last - first + 1;
  // Ceiling division fits the span into at most MAX_POINTS groups. Example: first 1000, 3000
  // counts and fragLen 5000 give first 999, last 4000, span 3002 and perPoint 4; the last group
  // holds only 3999 and 4000, and there are 751 points.
  const std::uint64_t perPoint = (span + MAX_POINTS - 1) / MAX_POINTS;
  std::vector<Point> points;
  for (std::uint64_t from = first; from <= last; from += perPoint) {
    const std::uint64_t to = std::min(last + 1, from + perPoint);
    double sum = 0;
    for (std::uint64_t gc = from; gc < to; ++gc) {
      sum += static_cast<double>(counts[gc]);
    }
    // The middle of counts from to to - 1: from 999, to 1003 gives 1001. The share is the group's
    // mean count over the series total, so grouping keeps the height per G/C count.
    const double middle = (static_cast<double>(from + to) - 1) / 2;
    points.push_back({middle / static_cast<double>(fragLen),
                      sum / static_cast<double>(to - from) / total});
  }
  return points;
}

std::string cut(const std::string& name) {
  if (name.size() <= LEGEND_NAME_BYTES) return name;
  // Cut on a character boundary of UTF-8 text.
  std::size_t end = LEGEND_NAME_BYTES;
  // Bytes of the form 10xxxxxx continue a UTF-8 character; stepping back past them cuts before the
  // character that straddles the limit instead of inside it.
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xc0) == 0x80) {
    --end;
  }
  return name.substr(0, end) + "\u2026";
}

}  // namespace

std::string xmlEscape(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      // The cast keeps bytes 0x80 and up, negative as a signed char, out of the control test, so
      // UTF-8 passes through; tab and newline are below 0x20 and also become spaces.
      default:
        // Control characters are not allowed in XML 1.0 text.
        escaped += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
  }
  return escaped;
}

void writeSeriesPlot(std::FILE* out, const std::string& title,
                     const std::string& subtitle,
                     const std::vector<PlotSeries>& allSeries) {
  // series[i] picks kColours[i], which has MAX_SERIES entries, so no more series than that are
  // kept.
  const std::vector<PlotSeries> series(
      allSeries.begin(),
      allSeries.begin() + std::min(allSeries.size(), MAX_SERIES));
  std::vector<std::vector<Point>> lines;
  // low starts above high, so high >= low holds only once some series has drawn a line.
  double low = 1, high = 0, top = 0;
  // Wide enough that the point past each end of every line shows.
  double margin = MIN_MARGIN;
  for (const PlotSeries& s : series) {
    // lines keeps one entry per series, empty where there is no line, so lines[i] matches
    // series[i].
    lines.push_back(drawsLine(s) ? linePoints(s.counts) : std::vector<Point>());
    if (!drawsLine(s)) continue;
    const double fragLen = s.counts.fragLen;
    low = std::min(low, static_cast<double>(s.counts.first) / fragLen);
    // first + size - 1 is the highest G/C count with a stored count.
    high = std::max(
        high, static_cast<double>(s.counts.first + s.counts.counts.size() - 1) /
                  fragLen);
    for (const Point& p : lines.back()) top = std::max(top, p.share);
    // At least one G/C count of margin, so the extra point past each end stays on the axis;
    // fragLen 20 gives 0.05.
    margin = std::max(margin, 1 / fragLen);
  }
  const bool hasLines = high >= low;
  if (!hasLines) {
    low = 0;
    high = 1;
    top = 1;
  }
  // Example: low 0.3, high 0.6, fragLen 100: 5% of the 0.3 span is 0.015, so the margin stays
  // 0.02, the axis runs 0.28 to 0.62 with step 0.1, and ticks fall at 0.3 to 0.6.
  margin = std::max(margin, (high - low) * MARGIN_SHARE);
  const double xLow = std::max(0.0, low - margin);
  const double xHigh = std::min(1.0, high + margin);
  const double xStep = tickStep(xHigh - xLow);
  const double yStep = tickStep(top);
  // The 1e-9 stops a top already on a step, such as 0.2 with step 0.05, from rising one more step.
  const double yTop = std::ceil(top / yStep - 1e-9) * yStep;
  const auto x = [&](double fraction) {
    return PLOT_LEFT +
           (fraction - xLow) / (xHigh - xLow) * (PLOT_RIGHT - PLOT_LEFT);
  };
  const auto y = [&](double share) {
    return PLOT_BOTTOM - share / yTop * (PLOT_BOTTOM - PLOT_TOP);
  };

  std::fprintf(out,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" "
               "height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" font-family=\"%s\" "
               "font-size=\"13\" fill=\"%s\">\n"
               "<title>%s</title>\n"
               "<desc>%s</desc>\n"
               "<rect width=\"100%%\" height=\"100%%\" fill=\"#ffffff\"/>\n",
               WIDTH, HEIGHT, WIDTH, HEIGHT, kFont, kAxisColour,
               xmlEscape(title).c_str(), xmlEscape(subtitle).c_str());
  std::fprintf(out,
               "<text x=\"%.2f\" y=\"30\" text-anchor=\"middle\" "
               "font-size=\"18\" font-weight=\"bold\">%s</text>\n"
               "<text x=\"%.2f\" y=\"54\" text-anchor=\"middle\" "
               "fill=\"#555555\">%s</text>\n",
               WIDTH / 2, xmlEscape(title).c_str(), WIDTH / 2,
               xmlEscape(subtitle).c_str());

  // Grid, axes and ticks.
  std::fprintf(out, "<g class=\"y-axis\">\n");
  // Half a step of slack lets v still reach the top tick despite rounding; no grid line at 0,
  // where the x axis lies.
  for (double v = 0; v <= yTop + yStep / 2; v += yStep) {
    const double yy = y(v);
    if (v > 0) {
      std::fprintf(out,
                   "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" "
                   "stroke=\"#e3e3e3\"/>\n",
                   PLOT_LEFT, yy, PLOT_RIGHT, yy);
    }
    std::fprintf(out,
                 "<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"end\">%s</text>\n",
                 PLOT_LEFT - 8, yy + 4.5, tickLabel(v, yStep).c_str());
  }
  std::fprintf(out, "</g>\n<g class=\"x-axis\">\n");
  std::fprintf(out,
               "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" "
               "stroke=\"%s\"/>\n"
               "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" "
               "stroke=\"%s\"/>\n",
               PLOT_LEFT, PLOT_BOTTOM, PLOT_RIGHT, PLOT_BOTTOM, kAxisColour,
               PLOT_LEFT, PLOT_TOP, PLOT_LEFT, PLOT_BOTTOM, kAxisColour);
  // Starts at the first multiple of xStep at or above xLow, with 1e-9 of slack at both ends for
  // rounding.
  for (double t = std::ceil(xLow / xStep - 1e-9) * xStep; t <= xHigh + 1e-9;
       t += xStep) {
    const double xx = x(t);
    std::fprintf(
        out,
        "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" "
        "stroke=\"%s\"/>\n"
        "<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\">%s</text>\n",
        xx, PLOT_BOTTOM, xx, PLOT_BOTTOM + 5, kAxisColour, xx, PLOT_BOTTOM + 20,
        tickLabel(t, xStep).c_str());
  }
  std::fprintf(out, "</g>\n");
  std::fprintf(out,
               "<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\" "
               "font-size=\"14\">GC fraction</text>\n",
               (PLOT_LEFT + PLOT_RIGHT) / 2, HEIGHT - 18);
  std::fprintf(out,
               "<text x=\"20\" y=\"%.2f\" text-anchor=\"middle\" "
               "font-size=\"14\" transform=\"rotate(-90 20 %.2f)\">Share of "
               "fragments</text>\n",
               (PLOT_TOP + PLOT_BOTTOM) / 2, (PLOT_TOP + PLOT_BOTTOM) / 2);

  // The lines, then the legend.
  std::fprintf(out, "<g class=\"lines\" fill=\"none\" stroke-width=\"2\">\n");
  // Colours go by series position, so a series keeps its colour whether or not earlier series drew
  // lines.
  for (std::size_t i = 0; i < series.size(); ++i) {
    if (lines[i].empty()) continue;
    std::fprintf(out, "<polyline class=\"series\" stroke=\"%s\" points=\"",
                 kColours[i]);
    for (std::size_t p = 0; p < lines[i].size(); ++p) {
      std::fprintf(out, "%s%.2f,%.2f", p == 0 ? "" : " ",
                   x(lines[i][p].fraction), y(lines[i][p].share));
    }
    std::fprintf(out, "\"><title>%s</title></polyline>\n",
                 xmlEscape(series[i].name).c_str());
  }
  std::fprintf(out, "</g>\n<g class=\"legend\">\n");
  for (std::size_t i = 0; i < series.size(); ++i) {
    // One legend row of 22 units per series, down from the plot top; twelve rows end at 330,
    // inside the 480 height.
    const double yy = PLOT_TOP + LEGEND_ROW * static_cast<double>(i);
    // Cut before the suffix is added and escaped after cutting, so neither the suffix nor an
    // entity is split.
    std::string name =
        cut(series[i].name.empty() ? std::string("(no name)") : series[i].name);
    if (!drawsLine(series[i])) name += " (no fragments)";
    std::fprintf(out,
                 "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" "
                 "stroke=\"%s\" stroke-width=\"3\"/>\n"
                 "<text x=\"%.2f\" y=\"%.2f\">%s</text>\n",
                 LEGEND_LEFT, yy, LEGEND_LEFT + 24, yy, kColours[i],
                 LEGEND_LEFT + 30, yy + 4.5, xmlEscape(name).c_str());
  }
  std::fprintf(out, "</g>\n");
  // Here every legend entry carries "(no fragments)", since no series drew a line.
  if (!hasLines) {
    std::fprintf(out,
                 "<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\" "
                 "fill=\"#777777\" font-size=\"16\">No fragments</text>\n",
                 (PLOT_LEFT + PLOT_RIGHT) / 2, (PLOT_TOP + PLOT_BOTTOM) / 2);
  }
  std::fprintf(out, "</svg>\n");
}

}  // namespace gcwindow
