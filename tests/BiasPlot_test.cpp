// The bias chart: well-formed XML (xmllint), a ratio line and band per
// sample where something is expected, distributions beneath, and names made
// safe whatever bytes they hold.
#include "views/BiasPlot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/InProcess.h"
#include "tests/TestFiles.h"
#include "views/SvgChart.h"

namespace gcwindow {
namespace {

// Counts matches that may overlap, stepping one byte past the start of each.
std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// Bins 20 to 70 hold a hump of expected fragments, 1000 at 45. Observed is expected times 1 +
// tilt·(b - 45)/25, truncated to a whole number, so with tilt 0.5 the ratio runs from 0.5 at 20 to
// 1.5 at 70. Every other bin is left as a default BiasBins holds it.
BiasBins humpBins(double tilt) {
  BiasBins bins;
  for (int b = 20; b <= 70; ++b) {
    const double x = (b - 45) / 10.0;
    bins.expected[b] = 1000 * std::exp(-x * x);
    bins.observed[b] = static_cast<std::uint64_t>(bins.expected[b] *
                                                  (1 + tilt * (b - 45) / 25));
  }
  return bins;
}

std::string plotOf(const std::vector<BiasPlotSample>& samples) {
  MemoryStream out;
  // The title holds <, > and & so that its escaping is checked in the chart.
  writeBiasPlot(out.get(), "GC bias <of> two & more", samples);
  return out.text();
}

TEST(BiasPlot, DrawsEachSampleAsALineOverItsBandWithDistributionsBeneath) {
  const std::string svg =
      plotOf({{"a.bam", humpBins(0.5)}, {"b.tsv.gz", humpBins(-0.3)}});
  testing::TempDir dir;
  dir.write("plot.svg", svg);
  // xmllint fails the run unless the SVG is well-formed XML.
  dir.run("xmllint --noout plot.svg");
  EXPECT_EQ(2u, occurrences(svg, "class=\"ratio\""));
  EXPECT_EQ(2u, occurrences(svg, "class=\"band\""));
  EXPECT_EQ(2u, occurrences(svg, "class=\"observed\""));
  EXPECT_EQ(2u, occurrences(svg, "class=\"expected\""));
  EXPECT_NE(std::string::npos, svg.find(">a.bam</text>"));
  EXPECT_NE(std::string::npos, svg.find("GC bias &lt;of&gt; two &amp; more"));
  EXPECT_NE(std::string::npos, svg.find("observed / expected"));
}

TEST(BiasPlot, BinsExpectingTooLittleBreakTheLine) {
  BiasBins bins = humpBins(0);
  // Too little expected at 45 splits the ratio line into two pieces, one on each side; a sample
  // with nothing expected draws no line at all.
  bins.expected[45] = 0.5;  // a gap in the middle
  const std::string svg = plotOf({{"s", bins}});
  EXPECT_EQ(2u, occurrences(svg, "class=\"ratio\""));
  EXPECT_EQ(0u,
            occurrences(plotOf({{"empty", BiasBins()}}), "class=\"ratio\""));
}

TEST(BiasPlot, NamesBecomeValidUtf8AndXmlText) {
  struct Case {
    std::string name;
    std::string written;
  };
  // Tabs and newlines become spaces, and markup characters become entities. Valid multi-byte
  // sequences pass unchanged. Each byte that can neither begin nor continue a valid sequence
  // becomes one replacement character, and a sequence cut short at the end becomes one.
  const Case cases[] = {
      {"plain.bam", "plain.bam"},
      {"a<b>&\"c", "a&lt;b&gt;&amp;&quot;c"},
      {"tab\there\nline", "tab here line"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"bad\xff\xfe", "bad\xef\xbf\xbd\xef\xbf\xbd"},
      {"cut\xe2\x82", "cut\xef\xbf\xbd"},
      {"overlong\xc0\xaf", "overlong\xef\xbf\xbd\xef\xbf\xbd"},
      {"surrogate\xed\xa0\x80",
       "surrogate\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.written, xmlEscape(c.name));
  }
  testing::TempDir dir;
  // A name with an invalid byte must still leave the whole chart well-formed.
  dir.write("plot.svg", plotOf({{"bad\xff name", humpBins(0)}}));
  dir.run("xmllint --noout plot.svg");
}

TEST(BiasPlot, SaysHowManySamplesWereNotDrawn) {
  std::vector<BiasPlotSample> samples;
  // 14 samples: "and 2 more" holds only while MAX_BIAS_SAMPLES is 12.
  for (int i = 0; i < 14; ++i) {
    samples.push_back({"s" + std::to_string(i), humpBins(0.01 * i)});
  }
  const std::string svg = plotOf(samples);
  EXPECT_EQ(MAX_BIAS_SAMPLES, occurrences(svg, "class=\"ratio\""));
  EXPECT_NE(std::string::npos, svg.find("and 2 more, not drawn"));
}

}  // namespace
}  // namespace gcwindow
