/*
 * Tests `GcHistogram`, which holds fragLen + 1 counts, one per number of G/C bases in a fragment,
 * plus a `filesRead` tally. It also tests writing that histogram as a text report and reading the
 * report back. `+=` merges histograms of equal length and refuses the whole merge on overflow.
 * Equality ignores `filesRead`, while `copy()` keeps it. `ReportParser` reads a report in pieces
 * through `feed` and `finish`, while `parseReport` reads it in one call. Both name the failing
 * line in a `ReportError`.
 */
#include "counts/GcHistogram.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/InProcess.h"

namespace gcwindow {
namespace {

// The fragment length is one less than the number of counts: {1, 2, 3} gives fragLen 2.
GcHistogram histogramOf(const std::vector<std::uint64_t>& counts) {
  GcHistogram h(static_cast<int>(counts.size()) - 1);
  for (std::size_t i = 0; i < counts.size(); ++i) h.counts()[i] = counts[i];
  return h;
}

std::string reportOf(const GcHistogram& h) {
  MemoryStream out;
  writeReport(out.get(), h);
  return out.text();
}

TEST(GcHistogram, StartsAtZeroWithFragLenPlusOneCounts) {
  const GcHistogram h(5);
  EXPECT_EQ(5, h.fragLen());
  ASSERT_EQ(6u, h.size());
  for (std::size_t i = 0; i < h.size(); ++i) EXPECT_EQ(0u, h[i]);
  EXPECT_EQ(0u, h.filesRead);
}

TEST(GcHistogram, AddsCountsAndFiles) {
  GcHistogram a = histogramOf({1, 2, 3});
  a.filesRead = 2;
  // UINT64_MAX - 3 plus 3 lands exactly on UINT64_MAX, so reaching the largest count is not taken
  // as an overflow.
  GcHistogram b = histogramOf({10, 0, UINT64_MAX - 3});
  b.filesRead = 1;
  ASSERT_EQ(GcHistogram::AddStatus::kOk, a += b);
  EXPECT_EQ(histogramOf({11, 2, UINT64_MAX}), a);
  EXPECT_EQ(3u, a.filesRead);
}

TEST(GcHistogram, RefusesToAddOtherLengthsOrPastTheLargestCount) {
  GcHistogram a = histogramOf({1, UINT64_MAX - 1, 3});
  a.filesRead = 1;
  GcHistogram longer = histogramOf({1, 1, 1, 1});
  // A has 3 counts (fragLen 2) and `longer` has 4 (fragLen 3), so the merge is refused.
  EXPECT_EQ(GcHistogram::AddStatus::kFragLenDiffers, a += longer);
  // The first count could be added, the second can't: nothing changes.
  GcHistogram b = histogramOf({5, 2, 0});
  b.filesRead = 1;
  // 1 + 5 would fit, but (UINT64_MAX - 1) + 2 does not. The whole merge is refused: the counts and
  // `filesRead` stay as they were.
  EXPECT_EQ(GcHistogram::AddStatus::kOverflow, a += b);
  EXPECT_EQ(histogramOf({1, UINT64_MAX - 1, 3}), a);
  EXPECT_EQ(1u, a.filesRead);
}

TEST(GcHistogram, EqualityComparesLengthAndCountsOnly) {
  GcHistogram a = histogramOf({1, 2});
  GcHistogram b = histogramOf({1, 2});
  b.filesRead = 7;
  EXPECT_EQ(a, b);
  EXPECT_NE(a, histogramOf({1, 3}));
  // The same leading counts with an extra zero still differ, because the fragment lengths differ.
  EXPECT_NE(a, histogramOf({1, 2, 0}));
  const GcHistogram c = b.copy();
  EXPECT_EQ(b, c);
  EXPECT_EQ(7u, c.filesRead);
}

TEST(GcHistogram, WritesTheReport) {
  EXPECT_EQ(
      "Fragment Length=3\tFragment Count\n"
      "0.000000\t0\n0.333333\t3\n0.666667\t18446744073709551615\n"
      "1.000000\t1\n",
      reportOf(histogramOf({0, 3, UINT64_MAX, 1})));
  // With fragLen 0 the one row's fraction is 0/0, printed as -nan.
  EXPECT_EQ("Fragment Length=0\tFragment Count\n-nan\t16\n",
            reportOf(histogramOf({16})));
  // 27/29 in single precision rounds to 0.931035.
  EXPECT_NE(std::string::npos,
            reportOf(GcHistogram(29)).find("\n0.931035\t0\n"));
}

TEST(ReportParser, ReadsBackWhatWasWrittenHoweverTheTextIsCut) {
  std::mt19937_64 rng(3);
  std::vector<GcHistogram> cases;
  cases.push_back(histogramOf({16}));
  cases.push_back(histogramOf({0, 0}));
  cases.push_back(histogramOf({0, 3, UINT64_MAX, 1}));
  GcHistogram big(1000);
  // Shifting by i % 64 spreads the counts from full 64-bit values down to 0 or 1, so numbers of
  // every width are written and read back.
  for (std::size_t i = 0; i < big.size(); ++i)
    big.counts()[i] = rng() >> (i % 64);
  cases.push_back(std::move(big));
  for (const GcHistogram& h : cases) {
    const std::string text = reportOf(h);
    SCOPED_TRACE("fragLen " + std::to_string(h.fragLen()));
    // Feeding 1 byte, 7 bytes or the whole text at a time checks that lines split across feeds are
    // put back together the same way.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, text.size()}) {
      ReportParser parser;
      for (std::size_t at = 0; at < text.size(); at += piece) {
        ASSERT_TRUE(
            parser.feed(text.data() + at, std::min(piece, text.size() - at)));
      }
      // `finish` gives the histogram only once the text held every row. Otherwise `error()` says
      // why.
      std::optional<GcHistogram> back = parser.finish();
      ASSERT_TRUE(back.has_value()) << parser.error().what;
      EXPECT_EQ(h, *back);
    }
  }
  // The last line may lack its line feed.
  ReportError error;
  const std::optional<GcHistogram> noFinalLineFeed = parseReport(
      "Fragment Length=1\tFragment Count\n0.000000\t4\n1.000000\t5", &error);
  ASSERT_TRUE(noFinalLineFeed.has_value()) << error.what;
  EXPECT_EQ(histogramOf({4, 5}), *noFinalLineFeed);
}

TEST(ReportParser, RefusesTextThatIsNotAReportNamingTheLine) {
  const std::string header = "Fragment Length=2\tFragment Count\n";
  const std::string badHeader =
      "the header is not \"Fragment Length=<fragment length>\\tFragment "
      "Count\"";
  struct Row {
    const char* name;
    std::string text;
    std::uint64_t line;
    std::string what;
  };
  const Row rows[] = {
      {"Empty", "", 1, "the text is empty"},
      {"NotAHeader", "Fragment Count\n", 1, badHeader},
      {"NegativeLength", "Fragment Length=-2\tFragment Count\n", 1, badHeader},
      {"LeadingZero", "Fragment Length=02\tFragment Count\n", 1, badHeader},
      {"LengthPast32Bits", "Fragment Length=2147483648\tFragment Count\n", 1,
       badHeader},
      {"RowOutOfOrder", header + "0.000000\t1\n1.000000\t2\n0.500000\t3\n", 3,
       "expected the row for 1 G/C bases, which starts \"0.500000\\t\""},
      {"FractionDoesNotMatchItsRow", header + "0.000001\t1\n", 2,
       "expected the row for 0 G/C bases, which starts \"0.000000\\t\""},
      {"CountNotWhole", header + "0.000000\t1.5\n", 2,
       "the count is not a whole number"},
      {"CountNegative", header + "0.000000\t-1\n", 2,
       "the count is not a whole number"},
      {"CountMissing", header + "0.000000\t\n", 2,
       "the count is not a whole number"},
      {"CountPast64Bits", header + "0.000000\t18446744073709551616\n", 2,
       "the count is larger than 2^64 - 1"},
      {"MissingRow", header + "0.000000\t1\n0.500000\t2\n", 4,
       "the report ends after 2 of its 3 rows"},
      {"ExtraRow", header + "0.000000\t1\n0.500000\t2\n1.000000\t3\n\n", 5,
       "a line after the last row"},
      {"CarriageReturn", header + "0.000000\t1\r\n", 2,
       "the count is not a whole number"},
      {"OverlongLine", header + std::string(200, '0'), 2,
       "the line is longer than any line of a report"},
  };
  // Each refusal must give no histogram and exactly the expected line number and message.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ReportError error;
    EXPECT_FALSE(parseReport(row.text, &error).has_value());
    EXPECT_EQ(row.line, error.line);
    EXPECT_EQ(row.what, error.what);
  }
}

}  // namespace
}  // namespace gcwindow
