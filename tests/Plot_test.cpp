/*
 * Checks the SVG that writePlot draws from a GcHistogram by reading values back out of the text
 * with regular expressions rather than comparing whole documents. The plot helper fills a
 * histogram from a list of counts, sets the number of files read and captures the output in a
 * MemoryStream. The bars and yTickLabels helpers pull bar rectangles and y-axis labels from that
 * text, and expectBarsFollow checks the bars against expected counts within 0.02. The tests cover
 * bar heights and captions, the mean marker, grouping into MAX_BARS, tick labels and the cases
 * with no bars.
 */
#include "views/Plot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/InProcess.h"

namespace gcwindow {
namespace {

std::string plot(const std::vector<std::uint64_t>& counts, int filesRead) {
  // The length passed is one less than the number of counts, matching one count per G/C total from
  // 0 to the fragment length; {0, 3, 5, 1} gives fragments of length 3.
  GcHistogram histogram(static_cast<int>(counts.size()) - 1);
  std::copy(counts.begin(), counts.end(), histogram.counts());
  histogram.filesRead = filesRead;
  MemoryStream out;
  writePlot(out.get(), histogram);
  return out.text();
}

struct BarShape {
  double x, y, width, height;
};

std::vector<BarShape> bars(const std::string& svg) {
  // The pattern expects the attributes in the order x, y, width, height, so output that reorders
  // them yields no bars.
  static const std::regex kBar(
      "<rect class=\"bar\" x=\"([-0-9.]+)\" y=\"([-0-9.]+)\" "
      "width=\"([-0-9.]+)\" height=\"([-0-9.]+)\"");
  std::vector<BarShape> found;
  for (std::sregex_iterator it(svg.begin(), svg.end(), kBar), end; it != end;
       ++it) {
    found.push_back({std::stod((*it)[1]), std::stod((*it)[2]),
                     std::stod((*it)[3]), std::stod((*it)[4])});
  }
  return found;
}

// The texts of the y axis's tick labels, bottom up.
std::vector<std::string> yTickLabels(const std::string& svg) {
  // Only the text from the y-axis group to its first closing tag is searched, so text labels
  // elsewhere in the plot are not picked up.
  const std::size_t from = svg.find("<g class=\"y-axis\">");
  const std::size_t to = svg.find("</g>", from);
  const std::string axis = svg.substr(from, to - from);
  static const std::regex kLabel(">([^<]+)</text>");
  std::vector<std::string> labels;
  for (std::sregex_iterator it(axis.begin(), axis.end(), kLabel), end;
       it != end; ++it) {
    labels.push_back((*it)[1]);
  }
  return labels;
}

// Expects each bar's height to be `fragments` over the tallest's, all bars
// to stand on one baseline and to follow one another from left to right.
void expectBarsFollow(const std::vector<std::uint64_t>& fragments,
                      const std::vector<BarShape>& shapes) {
  ASSERT_EQ(fragments.size(), shapes.size());
  std::size_t tallest = 0;
  for (std::size_t i = 0; i < fragments.size(); ++i) {
    if (fragments[i] > fragments[tallest]) tallest = i;
  }
  // The scale comes from the tallest bar, so a bar with a zero count is never the divisor.
  const double unit = shapes[tallest].height / fragments[tallest];
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    SCOPED_TRACE("bar " + std::to_string(i));
    EXPECT_NEAR(fragments[i] * unit, shapes[i].height, 0.02);
    // SVG y grows downward, so y plus height is a bar's bottom edge, and every bar's bottom must
    // match the first bar's.
    EXPECT_NEAR(shapes[0].y + shapes[0].height, shapes[i].y + shapes[i].height,
                0.02);
    if (i > 0) {
      // The comparison is strict, so touching or overlapping bars fail.
      EXPECT_GT(shapes[i].x, shapes[i - 1].x + shapes[i - 1].width);
    }
  }
}

TEST(Plot, BarHeightsFollowTheCounts) {
  const std::vector<std::uint64_t> histogram = {0, 3, 5, 1};
  const std::string svg = plot(histogram, 1);
  expectBarsFollow(histogram, bars(svg));
  EXPECT_NE(std::string::npos,
            svg.find(">GC content of fragments of length 3</text>"));
  EXPECT_NE(std::string::npos, svg.find("1 file \u00b7 9 fragments"));
  EXPECT_NE(std::string::npos, svg.find(">Fragments</text>"));
  EXPECT_NE(std::string::npos, svg.find(">GC fraction</text>"));
}

TEST(Plot, MarksTheMeanGcFractionBetweenTheBarsAroundIt) {
  // (1*3 + 2*5 + 3*1) G/C bases over 9 fragments of 3: 16/27 = 0.5926.
  const std::string svg = plot({0, 3, 5, 1}, 2);
  EXPECT_NE(std::string::npos,
            svg.find("2 files \u00b7 9 fragments \u00b7 mean GC fraction "
                     "0.593"));
  std::smatch line;
  ASSERT_TRUE(std::regex_search(
      svg, line,
      std::regex("<g class=\"mean\"[^>]*>\n<line x1=\"([0-9.]+)\"")));
  // Bars are centred on their fractions 1/3 and 2/3.
  const std::vector<BarShape> shapes = bars(svg);
  const double third = shapes[1].x + shapes[1].width / 2;
  const double twoThirds = shapes[2].x + shapes[2].width / 2;
  // The mean 16/27 lies between the centres at 1/3 and 2/3, which are a third apart: (16/27 − 1/3)
  // × 3 = 7/9 of the way from one centre to the next.
  const double expected =
      third + (16.0 / 27 - 1.0 / 3) * 3 * (twoThirds - third);
  EXPECT_NEAR(expected, std::stod(line[1]), 0.02);
}

TEST(Plot, GathersManyCountsIntoAtMostMaxBars) {
  // 1000 G/C counts make 200 bars of 5 neighbouring counts.
  std::vector<std::uint64_t> histogram(1000);
  // Adding j % 7 makes the counts uneven within each group of five.
  for (std::size_t j = 0; j < histogram.size(); ++j) histogram[j] = j % 7 + j;
  std::vector<std::uint64_t> sums(MAX_BARS);
  for (std::size_t j = 0; j < histogram.size(); ++j) {
    // Counts 0 to 4 sum into bar 0 and 995 to 999 into bar 199.
    sums[j / 5] += histogram[j];
  }
  const std::string svg = plot(histogram, 1);
  expectBarsFollow(sums, bars(svg));
  EXPECT_NE(std::string::npos,
            svg.find(">Fragments per bar of 5 G/C counts</text>"));
}

TEST(Plot, TickLabelsAreRoundAndReadable) {
  const struct {
    std::uint64_t tallest;
    std::vector<std::string> labels;
  } rows[] = {
      {1, {"0", "1"}},
      {3, {"0", "1", "2", "3"}},
      {3940, {"0", "1,000", "2,000", "3,000", "4,000"}},
      {48000, {"0", "10,000", "20,000", "30,000", "40,000", "50,000"}},
      {2400000, {"0", "0.5M", "1M", "1.5M", "2M", "2.5M"}},
      {3200000000, {"0", "1G", "2G", "3G", "4G"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tallest);
    // A count list of {tallest, 0} draws one bar of that height and one empty bar, so the labels
    // depend only on the tallest; 3940 is rounded up to a top tick of 4,000.
    EXPECT_EQ(row.labels, yTickLabels(plot({row.tallest, 0}, 1)));
  }
}

TEST(Plot, SaysWhyThereAreNoBars) {
  // A single count means fragments of length 0, which have no GC fraction, so no bars are drawn
  // but the 16 fragments are still reported.
  const std::string zeroLength = plot({16}, 1);
  EXPECT_TRUE(bars(zeroLength).empty());
  EXPECT_NE(std::string::npos,
            zeroLength.find(">Fragments of length 0 have no GC fraction<"));
  EXPECT_NE(std::string::npos, zeroLength.find("1 file \u00b7 16 fragments<"));

  const std::string none = plot({0, 0, 0}, 0);
  EXPECT_NE(std::string::npos, none.find(">No fragments<"));
  EXPECT_NE(std::string::npos, none.find("0 files \u00b7 0 fragments<"));
  // With no fragments there is no mean, so the word does not appear anywhere in the output.
  EXPECT_EQ(std::string::npos, none.find("mean"));
}

}  // namespace
}  // namespace gcwindow
