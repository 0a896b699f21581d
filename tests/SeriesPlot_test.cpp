/*
 * Tests writeSeriesPlot by building CountRange series with rangeOf, rendering them with plot into
 * a MemoryStream, and then reading the SVG text back with regexes: polyline points, their y
 * values, x-axis tick labels, styles, title lines and axis positions. Each count in a range stands
 * for fragments with a given number of G/C bases, starting at `first`. The tests check that any
 * name is escaped into well-formed XML, that lines are normalised to a share per percent of GC,
 * and that the legend, dashes, title wrapping, axis span and point averaging behave as expected.
 */
#include "views/SeriesPlot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/InProcess.h"

namespace gcwindow {
namespace {

// counts[i] holds the fragments with first + i G/C bases out of fragLen. For example, rangeOf(100,
// 40, twenty counts) covers G/C counts 40 to 59, a GC fraction from 0.40 up to 0.60.
CountRange rangeOf(int fragLen, std::uint64_t first,
                   std::vector<std::uint64_t> counts) {
  CountRange range;
  range.fragLen = fragLen;
  range.first = first;
  range.counts = std::move(counts);
  return range;
}

// The subtitle is fixed, and the title defaults to "title" so that tests which don't care about it
// can leave it out.
std::string plot(const std::vector<PlotSeries>& series,
                 const std::string& title = "title") {
  MemoryStream out;
  writeSeriesPlot(out.get(), title, "subtitle", series);
  return out.text();
}

// The points attribute of each polyline, in order.
std::vector<std::string> lines(const std::string& svg) {
  // The match relies on class="series" coming before points in the tag, and it skips any other
  // polyline in the chart.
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
  // Limiting the search to the x-axis group, which ends at its first closing </g>, keeps the
  // y-axis and legend labels out of the ticks.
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

// The names hold XML metacharacters, a control byte and broken UTF-8: a lead byte cut short, a
// stray continuation byte and 0xFF. xmllint must accept the file, and each bad sequence must come
// out as U+FFFD.
TEST(SeriesPlot, IsWellFormedWithAnyNames) {
  const std::string svg =
      plot({{"a&b <c> \"d\"\t\x01", rangeOf(10, 3, {1, 2, 1})},
            {"cut \xe2\x82 stray \x80 ff \xff", rangeOf(10, 3, {1, 2, 1})}},
           "in my&<genome\xc3>.fa");
  char path[] = "/tmp/gcwindow-series-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path) << svg;
  EXPECT_EQ(0, std::system(("xmllint --noout " + std::string(path)).c_str()))
      << "xmllint (Debian libxml2-utils) finds the chart ill-formed:\n"
      << svg;
  std::remove(path);
  // The ampersand, the angle brackets and the double quotes each become their entity.
  EXPECT_NE(std::string::npos, svg.find("a&amp;b &lt;c&gt; &quot;d&quot;"));
  EXPECT_NE(std::string::npos, svg.find("in my&amp;&lt;genome\ufffd&gt;.fa"));
  EXPECT_NE(std::string::npos,
            svg.find(">cut \ufffd stray \ufffd ff \ufffd</text>"));
}

// Fifteen series but only the first twelve are drawn. s2 has no counts, so it gets a legend entry
// but no polyline, which leaves 11 polylines.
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

// Each line is divided by its own total, so counts of 1,2,5,2 and 1000,2000,5000,2000 give the
// same points.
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

// The y of each point of a polyline's points attribute.
std::vector<double> heights(const std::string& points) {
  // Each point is written as "x,y", so the y is whatever follows the comma.
  std::vector<double> ys;
  std::istringstream in(points);
  std::string point;
  while (in >> point)
    ys.push_back(std::stod(point.substr(point.find(',') + 1)));
  return ys;
}

TEST(SeriesPlot, LengthsCompareAsTheShareOfFragmentsPerPercentOfGc) {
  // Fragments spread evenly over GC 0.4 to 0.6: 20 G/C counts of length
  // 100, 200 of length 1000. A share per G/C count would draw the longer
  // length ten times lower; per percent of GC both are 0.05.
  const std::string svg =
      plot({{"length 100", rangeOf(100, 40, std::vector<std::uint64_t>(20, 7))},
            {"length 1000",
             rangeOf(1000, 400, std::vector<std::uint64_t>(200, 3))}});
  const std::vector<std::string> drawn = lines(svg);
  ASSERT_EQ(2u, drawn.size());
  const std::vector<double> short_ = heights(drawn[0]);
  const std::vector<double> long_ = heights(drawn[1]);
  // Index 0 is the point past the left end, so index 1 is the first real count. That count sits on
  // the plateau, which the middle of the long line must also reach.
  const double plateau = short_[1];
  EXPECT_DOUBLE_EQ(plateau, long_[1]);
  EXPECT_DOUBLE_EQ(plateau, long_[long_.size() / 2]);
  // 0.05 is the axis's top label; its text sits 4.5 below the line's level.
  std::smatch top;
  ASSERT_TRUE(
      std::regex_search(svg, top,
                        std::regex("<text x=\"[0-9.]+\" y=\"([0-9.]+)\" "
                                   "text-anchor=\"end\">0.05</text>")));
  // The tolerance of 0.011 allows for coordinates printed to two decimals.
  EXPECT_NEAR(plateau, std::stod(top[1]) - 4.5, 0.011);
  EXPECT_NE(std::string::npos,
            svg.find(">Share of fragments per percent of GC</text>"));
}

// The common folder is dropped from every legend entry.
TEST(SeriesPlot, LegendDropsTheFoldersTheNamesShare) {
  const std::string folder = "/tmp/a-long-folder/assemblies/2024/";
  const std::string svg =
      plot({{folder + "first.fa chr1", rangeOf(10, 3, {1, 2, 1})},
            {folder + "second.fa chr1", rangeOf(10, 3, {1, 2, 1})},
            {folder + "second.fa " + std::string(120, 'r'),
             rangeOf(10, 3, {1, 2, 1})}});
  EXPECT_NE(std::string::npos, svg.find(">first.fa chr1</text>"));
  EXPECT_NE(std::string::npos, svg.find(">second.fa chr1</text>"));
  // The 120-character name is cut in the middle: it keeps its start and its end with an ellipsis
  // between them, while the tooltip below still carries the full path.
  EXPECT_NE(std::string::npos, svg.find(">second.fa rrr"));
  EXPECT_NE(std::string::npos, svg.find("\u2026rrr"));
  // Each line's tooltip keeps its whole name.
  EXPECT_NE(std::string::npos,
            svg.find("<title>" + folder + "first.fa chr1</title>"));
}

// With twelve lines, every stroke and dash pair must differ, and exactly six lines are dashed.
TEST(SeriesPlot, LinesBeyondSixAreDashed) {
  std::vector<PlotSeries> series;
  for (int i = 0; i < 12; ++i) {
    series.push_back({"s" + std::to_string(i), rangeOf(10, 4, {1, 3, 1})});
  }
  const std::string svg = plot(series);
  std::set<std::string> styles;
  static const std::regex kStyle(
      "<polyline class=\"series\" (stroke=\"[^\"]*\"( "
      "stroke-dasharray=\"[^\"]*\")?)");
  std::size_t dashed = 0;
  for (std::sregex_iterator it(svg.begin(), svg.end(), kStyle), end; it != end;
       ++it) {
    styles.insert((*it)[1]);
    if ((*it)[2].matched) ++dashed;
  }
  EXPECT_EQ(12u, styles.size());
  EXPECT_EQ(6u, dashed);
}

TEST(SeriesPlot, ALongTitleTakesTwoLinesAndMovesThePlotDown) {
  const std::string shortTitle = plot({{"a", rangeOf(10, 3, {1, 2, 1})}});
  const std::string longTitle =
      plot({{"a", rangeOf(10, 3, {1, 2, 1})}},
           "GC content of fragments of lengths 50, 100, 150, 300, 1000 in "
           "/tmp/a-rather-long-folder-name/genomes/assemblies/2024/g.fa");
  // Each title line is a bold text element, so the count of bold elements is the number of title
  // lines.
  static const std::regex kBold("font-weight=\"bold\">");
  const auto count = [](const std::string& svg) {
    return std::distance(std::sregex_iterator(svg.begin(), svg.end(), kBold),
                         std::sregex_iterator());
  };
  EXPECT_EQ(1, count(shortTitle));
  EXPECT_EQ(2, count(longTitle));
  // The y axis starts lower by one title line.
  static const std::regex kAxis(
      "<line x1=\"80.00\" y1=\"([0-9.]+)\" x2=\"80.00\"");
  std::smatch one, two;
  ASSERT_TRUE(std::regex_search(shortTitle, one, kAxis));
  ASSERT_TRUE(std::regex_search(longTitle, two, kAxis));
  EXPECT_DOUBLE_EQ(std::stod(one[1]) + SvgChart::TITLE_LINE, std::stod(two[1]));
}

// middle has 21 counts from G/C 40 of 100, which spans GC 0.40 to 0.60. The ticks must enclose
// that span without reaching 0.3 or 0.7.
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

// With one point per count the line would have 50003 points, counting the two past its ends.
// Averaging must bring it down to at most MAX_POINTS and more than half of that; each comma marks
// one point.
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
