#include "report/SeriesPlot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/InProcess.h"

namespace gcwindow {
namespace {

CountRange rangeOf(int fragLen, std::uint64_t first,
                   std::vector<std::uint64_t> counts) {
  CountRange range;
  range.fragLen = fragLen;
  range.first = first;
  range.counts = std::move(counts);
  return range;
}

std::string plot(const std::vector<PlotSeries>& series,
                 const std::string& title = "title") {
  MemoryStream out;
  writeSeriesPlot(out.get(), title, "subtitle", series);
  return out.text();
}

// The points attribute of each polyline, in order.
std::vector<std::string> lines(const std::string& svg) {
  static const std::regex kLine(
      "<polyline class=\"series\"[^>]* points=\"([^\"]*)\"");
  std::vector<std::string> found;
  for (std::sregex_iterator it(svg.begin(), svg.end(), kLine), end; it != end;
       ++it) {
    found.push_back((*it)[1]);
  }
  return found;
}

// The x axis's tick labels, left to right.
std::vector<double> xTicks(const std::string& svg) {
  const std::size_t from = svg.find("<g class=\"x-axis\">");
  const std::string axis = svg.substr(from, svg.find("</g>", from) - from);
  static const std::regex kLabel(">([-0-9.]+)</text>");
  std::vector<double> ticks;
  for (std::sregex_iterator it(axis.begin(), axis.end(), kLabel), end;
       it != end; ++it) {
    ticks.push_back(std::stod((*it)[1]));
  }
  return ticks;
}

TEST(SeriesPlot, IsWellFormedWithAnyNames) {
  const std::string svg =
      plot({{"a&b <c> \"d\"\t\x01", rangeOf(10, 3, {1, 2, 1})}},
           "in my&<genome>.fa");
  char path[] = "/tmp/gcwindow-series-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path) << svg;
  EXPECT_EQ(0, std::system(("xmllint --noout " + std::string(path)).c_str()))
      << "xmllint (Debian libxml2-utils) finds the chart ill-formed:\n"
      << svg;
  std::remove(path);
  EXPECT_NE(std::string::npos, svg.find("a&amp;b &lt;c&gt; &quot;d&quot;"));
  EXPECT_NE(std::string::npos, svg.find("in my&amp;&lt;genome&gt;.fa"));
}

TEST(SeriesPlot, DrawsALinePerSeriesWithFragmentsUpToTwelve) {
  std::vector<PlotSeries> series;
  for (int i = 0; i < 15; ++i) {
    series.push_back({"s" + std::to_string(i),
                      i == 2 ? rangeOf(10, 0, {}) : rangeOf(10, 4, {1, 3, 1})});
  }
  const std::string svg = plot(series);
  EXPECT_EQ(11u, lines(svg).size()) << "12 drawn, one without fragments";
  EXPECT_NE(std::string::npos, svg.find(">s2 (no fragments)</text>"));
  EXPECT_NE(std::string::npos, svg.find(">s11</text>"));
  EXPECT_EQ(std::string::npos, svg.find(">s12</text>"));
}

TEST(SeriesPlot, EachLineIsTheShareOfItsOwnFragments) {
  // The same shape a thousand times bigger draws the same line.
  const std::string svg =
      plot({{"small", rangeOf(20, 8, {1, 2, 5, 2})},
            {"big", rangeOf(20, 8, {1000, 2000, 5000, 2000})}});
  const std::vector<std::string> drawn = lines(svg);
  ASSERT_EQ(2u, drawn.size());
  EXPECT_EQ(drawn[0], drawn[1]);
  // A point for each G/C count reached and one past each end.
  EXPECT_EQ(6, std::count(drawn[0].begin(), drawn[0].end(), ',')) << drawn[0];
}

TEST(SeriesPlot, TheXAxisCoversWhereThereAreFragments) {
  // Fragments from GC fraction 0.4 to 0.6 only.
  std::vector<std::uint64_t> middle(21, 5);
  const std::vector<double> ticks =
      xTicks(plot({{"m", rangeOf(100, 40, middle)}}));
  ASSERT_GE(ticks.size(), 3u);
  EXPECT_GT(ticks.front(), 0.3);
  EXPECT_LE(ticks.front(), 0.4);
  EXPECT_LT(ticks.back(), 0.7);
  EXPECT_GE(ticks.back(), 0.6);
  // Without any fragments the axis is the whole range.
  const std::vector<double> whole = xTicks(plot({{"e", rangeOf(5, 0, {})}}));
  EXPECT_EQ(0.0, whole.front());
  EXPECT_EQ(1.0, whole.back());
}

TEST(SeriesPlot, LongLinesAreAveragedIntoAtMostMaxPoints) {
  std::vector<std::uint64_t> wide(50001, 1);
  const std::vector<std::string> drawn =
      lines(plot({{"w", rangeOf(100000, 20000, wide)}}));
  ASSERT_EQ(1u, drawn.size());
  const auto points = std::count(drawn[0].begin(), drawn[0].end(), ',');
  EXPECT_LE(static_cast<std::size_t>(points), MAX_POINTS);
  EXPECT_GT(static_cast<std::size_t>(points), MAX_POINTS / 2);
}

}  // namespace
}  // namespace gcwindow
