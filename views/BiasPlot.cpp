#include "views/BiasPlot.h"

#include <algorithm>
#include <cmath>

#include "views/SvgChart.h"

namespace gcwindow {
namespace {

constexpr double WIDTH = 900;
constexpr double HEIGHT = 760;
constexpr double LEFT = 80;
constexpr double RIGHT = 640;  // the legend is to the right
constexpr double RATIO_TOP = 70;
constexpr double RATIO_BOTTOM = 400;
constexpr double SHARE_TOP = 470;
constexpr double SHARE_BOTTOM = 690;
}  // namespace

void writeBiasPlot(std::FILE* out, const std::string& title,
                   const std::vector<BiasPlotSample>& all) {
  const std::size_t count = std::min(all.size(), MAX_BIAS_SAMPLES);
  // The percents with anything, the ratio axis and the share axis.
  int low = GC_BINS;
  int high = -1;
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
      if (o > 0) shareTop = std::max(shareTop, 100 * bins.observed[b] / o);
      if (e > 0) shareTop = std::max(shareTop, 100 * bins.expected[b] / e);
      if (bins.expected[b] >= MIN_EXPECTED_DRAWN) {
        ratioTop = std::max(ratioTop, binRatio(bins, b).high);
      }
    }
  }
  if (high < 0) {
    low = 0;
    high = 100;
  }
  const int xLow = std::max(0, low - 2);
  const int xHigh = std::min(100, std::max(high + 2, xLow + 10));
  ratioTop = std::min(ratioTop, MAX_RATIO_DRAWN);
  const double ratioStep = tickStep(ratioTop, 5);
  ratioTop = std::ceil(ratioTop / ratioStep - 1e-9) * ratioStep;
  if (shareTop <= 0) shareTop = 1;
  const double shareStep = tickStep(shareTop, 5);
  shareTop = std::ceil(shareTop / shareStep - 1e-9) * shareStep;
  const auto x = [&](double percent) {
    return LEFT + (percent - xLow) / (xHigh - xLow) * (RIGHT - LEFT);
  };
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
  std::fputs("<g class=\"axes\" stroke=\"#e3e3e3\">\n", out);
  for (double v = 0; v <= ratioTop + ratioStep / 2; v += ratioStep) {
    std::fprintf(out,
                 "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n"
                 "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" "
                 "stroke=\"none\">%g</text>\n",
                 LEFT, yRatio(v), RIGHT, yRatio(v), LEFT - 8, yRatio(v) + 4.5,
                 v);
  }
  for (double v = 0; v <= shareTop + shareStep / 2; v += shareStep) {
    std::fprintf(out,
                 "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n"
                 "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" "
                 "stroke=\"none\">%g</text>\n",
                 LEFT, yShare(v), RIGHT, yShare(v), LEFT - 8, yShare(v) + 4.5,
                 v);
  }
  const int xStep = static_cast<int>(tickStep(xHigh - xLow, 5, 1));
  for (int p = (xLow + xStep - 1) / xStep * xStep; p <= xHigh; p += xStep) {
    for (const double bottom : {RATIO_BOTTOM, SHARE_BOTTOM}) {
      std::fprintf(out,
                   "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" "
                   "stroke=\"none\">%d</text>\n",
                   x(p), bottom + 18, p);
    }
  }
  std::fputs("</g>\n", out);
  std::fprintf(
      out,
      "<line class=\"no-bias\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" "
      "y2=\"%.1f\" stroke=\"#555555\" stroke-dasharray=\"2 3\"/>\n"
      "<g stroke=\"#222222\"><line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" "
      "y2=\"%.1f\"/><line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>"
      "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>"
      "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/></g>\n"
      "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">GC content of "
      "the fragment (%%)</text>\n"
      "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">GC content of "
      "the fragment (%%)</text>\n"
      "<text transform=\"translate(24 %.1f) rotate(-90)\" "
      "text-anchor=\"middle\">observed / expected</text>\n"
      "<text transform=\"translate(24 %.1f) rotate(-90)\" "
      "text-anchor=\"middle\">fragments (%%)</text>\n",
      LEFT, yRatio(1), RIGHT, yRatio(1), LEFT, RATIO_TOP, LEFT, RATIO_BOTTOM,
      LEFT, RATIO_BOTTOM, RIGHT, RATIO_BOTTOM, LEFT, SHARE_TOP, LEFT,
      SHARE_BOTTOM, LEFT, SHARE_BOTTOM, RIGHT, SHARE_BOTTOM, (LEFT + RIGHT) / 2,
      RATIO_BOTTOM + 40, (LEFT + RIGHT) / 2, SHARE_BOTTOM + 40,
      (RATIO_TOP + RATIO_BOTTOM) / 2, (SHARE_TOP + SHARE_BOTTOM) / 2);

  for (std::size_t s = 0; s < count; ++s) {
    const BiasBins& bins = all[s].bins;
    const char* colour = seriesStyle(s).colour;
    // The band and the ratio line, in runs of drawn bins.
    std::vector<int> run;
    const auto flush = [&]() {
      if (run.empty()) return;
      std::fprintf(out,
                   "<path class=\"band\" fill=\"%s\" fill-opacity=\"0.18\" "
                   "stroke=\"none\" d=\"",
                   colour);
      for (std::size_t i = 0; i < run.size(); ++i) {
        std::fprintf(out, "%s%.1f %.1f", i == 0 ? "M" : " L", x(run[i]),
                     yRatio(binRatio(bins, run[i]).high));
      }
      for (std::size_t i = run.size(); i-- > 0;) {
        std::fprintf(out, " L%.1f %.1f", x(run[i]),
                     yRatio(binRatio(bins, run[i]).low));
      }
      std::fprintf(out,
                   " Z\"/>\n<polyline class=\"ratio\" fill=\"none\" "
                   "stroke=\"%s\" stroke-width=\"2\" points=\"",
                   colour);
      for (std::size_t i = 0; i < run.size(); ++i) {
        std::fprintf(out, "%s%.1f,%.1f", i == 0 ? "" : " ", x(run[i]),
                     yRatio(binRatio(bins, run[i]).ratio));
      }
      std::fputs("\"/>\n", out);
      run.clear();
    };
    for (int b = 0; b < GC_BINS; ++b) {
      if (bins.expected[b] >= MIN_EXPECTED_DRAWN) {
        run.push_back(b);
      } else {
        flush();
      }
    }
    flush();
    // The two distributions.
    const double o = static_cast<double>(bins.observedTotal());
    const double e = bins.expectedTotal();
    for (const bool observed : {false, true}) {
      const double total = observed ? o : e;
      if (total <= 0) continue;
      std::fprintf(out,
                   "<polyline class=\"%s\" fill=\"none\" stroke=\"%s\" "
                   "stroke-width=\"1.5\"%s points=\"",
                   observed ? "observed" : "expected", colour,
                   observed ? "" : " stroke-dasharray=\"5 3\"");
      for (int b = xLow; b <= xHigh; ++b) {
        const double v =
            observed ? static_cast<double>(bins.observed[b]) : bins.expected[b];
        std::fprintf(out, "%s%.1f,%.1f", b == xLow ? "" : " ", x(b),
                     yShare(100 * v / total));
      }
      std::fputs("\"/>\n", out);
    }
  }

  // The legend: names without the folders they share, elided to fit.
  std::vector<std::string> names;
  for (std::size_t s = 0; s < count; ++s) names.push_back(all[s].name);
  names = withoutSharedFolders(names);
  double y = RATIO_TOP + 10;
  std::fputs("<g class=\"legend\">\n", out);
  for (std::size_t s = 0; s < count; ++s) {
    std::fprintf(out,
                 "<rect x=\"%.1f\" y=\"%.1f\" width=\"14\" height=\"14\" "
                 "fill=\"%s\"/>\n",
                 RIGHT + 20, y - 11, seriesStyle(s).colour);
    chart.text(RIGHT + 40, y, "start",
               elideMiddle(validUtf8(names[s]), WIDTH - RIGHT - 50, 13),
               " font-size=\"13\"");
    y += 22;
  }
  if (all.size() > count) {
    std::fprintf(out,
                 "<text x=\"%.1f\" y=\"%.1f\">and %zu more, not drawn</text>\n",
                 RIGHT + 20, y, all.size() - count);
    y += 22;
  }
  std::fprintf(out,
               "<text x=\"%.1f\" y=\"%.1f\" fill=\"#444444\">band: 95%% "
               "interval</text>\n"
               "<text x=\"%.1f\" y=\"%.1f\" fill=\"#444444\">below: observed "
               "(solid),</text>\n"
               "<text x=\"%.1f\" y=\"%.1f\" fill=\"#444444\">expected "
               "(dashed)</text>\n</g>\n",
               RIGHT + 20, y + 12, RIGHT + 20, y + 34, RIGHT + 20, y + 52);
  chart.end();
}

}  // namespace gcwindow
