/*
 * Tests the tab-separated table that TidyTable writes, which has key columns chosen by its
 * Grouping, then one row per GC count giving the fragment length, the count, its fraction of the
 * length and the fragments. Each test writes into a MemoryStream and compares the whole text. The
 * rows are checked against the report's own rows, against hand-worked fractions, and with
 * setNonzeroOnly. The CountRange helpers are tested last, because ranges are written like
 * histograms.
 */
#include "views/TidyTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "counts/CountRange.h"
#include "tests/InProcess.h"

namespace gcwindow {
namespace {

// The histogram's fragment length is one less than the number of counts, so counts[gc] is the
// count for GC value gc. For example, {1} gives length 0 with one fragment.
GcHistogram histogramOf(const std::vector<std::uint64_t>& counts) {
  GcHistogram h(static_cast<int>(counts.size()) - 1);
  std::copy(counts.begin(), counts.end(), h.counts());
  return h;
}

// Whatever the grouping, the key columns come first and the same four value columns follow.
TEST(TidyTable, HeaderNamesTheKeyColumnsFirst) {
  const struct {
    Grouping grouping;
    const char* header;
  } rows[] = {
      {Grouping::kTotal, "fragment_length\tgc_count\tgc_fraction\tfragments\n"},
      {Grouping::kFile,
       "file\tfragment_length\tgc_count\tgc_fraction\tfragments\n"},
      {Grouping::kRecord,
       "file\trecord\tfragment_length\tgc_count\tgc_fraction\tfragments\n"},
      {Grouping::kRegion,
       "region\tfragment_length\tgc_count\tgc_fraction\tfragments\n"},
  };
  for (const auto& row : rows) {
    MemoryStream out;
    TidyTable(out.get(), row.grouping).writeHeader();
    EXPECT_EQ(row.header, out.text());
  }
}

TEST(TidyTable, RowsMatchTheReportRowForRow) {
  // The report of the same counts, cell by cell, is the oracle.
  const GcHistogram h = histogramOf({0, 7, 0, 12345678901234ULL, 2, 0, 0});
  MemoryStream report;
  writeReport(report.get(), h);
  MemoryStream out;
  TidyTable table(out.get(), Grouping::kRecord);
  table.writeRows("genome.fa", "chr1", h);
  std::string want;
  std::string text = report.text();
  // The line feed is erased along with the header, so text starts at the report's first row.
  text.erase(0, text.find('\n') + 1);  // the header
  int gc = 0;
  // The report has one line per GC value from 0, so gc follows the line being copied.
  for (std::size_t at = 0; at < text.size(); ++gc) {
    const std::size_t eol = text.find('\n', at);
    // The substring takes the line feed too, so each wanted row ends as the table's rows do.
    want += "genome.fa\tchr1\t6\t" + std::to_string(gc) + "\t" +
            text.substr(at, eol - at + 1);
    at = eol + 1;
  }
  EXPECT_EQ(want, out.text());
}

TEST(TidyTable, KeysHoldingTabsOrLineFeedsBecomeSpaces) {
  MemoryStream out;
  TidyTable table(out.get(), Grouping::kRecord);
  table.writeRows("my\tgenome\n.fa", "a\tb", histogramOf({1}));
  // Length 0 makes the fraction 0/0, and the expected cell is -nan.
  EXPECT_EQ("my genome .fa\ta b\t0\t0\t-nan\t1\n", out.text());
  EXPECT_EQ("x y z", tableCell("x\ty\nz"));
}

// First 2 with counts {5, 6} fills GC 2 and 3. GC 0, 1 and 4 are still written with 0, and each
// fraction is gc/4, for example 1/4 = 0.250000.
TEST(TidyTable, WritesEveryCountOfARangeZerosIncluded) {
  CountRange range;
  range.fragLen = 4;
  range.first = 2;
  range.counts = {5, 6};
  MemoryStream out;
  TidyTable table(out.get(), Grouping::kFile);
  // kFile writes only the file column, so the record key never shows.
  table.writeRows("f", "ignored", range);
  // An empty range of length 3 still writes the four rows GC 0 to 3, and 1/3 prints as 0.333333.
  table.writeRows("g", "", CountRange{3, 0, {}});
  EXPECT_EQ(
      "f\t4\t0\t0.000000\t0\nf\t4\t1\t0.250000\t0\nf\t4\t2\t0.500000\t5\n"
      "f\t4\t3\t0.750000\t6\nf\t4\t4\t1.000000\t0\n"
      "g\t3\t0\t0.000000\t0\ng\t3\t1\t0.333333\t0\ng\t3\t2\t0.666667\t0\n"
      "g\t3\t3\t1.000000\t0\n",
      out.text());
}

TEST(TidyTable, NonzeroOnlyLeavesOutTheRowsWithoutFragments) {
  CountRange range;
  range.fragLen = 4;
  range.first = 1;
  // The 0 in the middle falls on GC 2, so only GC 1 and GC 3 are written.
  range.counts = {5, 0, 6};
  MemoryStream out;
  TidyTable table(out.get(), Grouping::kRecord);
  table.setNonzeroOnly(true);
  table.writeRows("f", "r", range);
  // With nonzero only set, an empty range writes nothing at all.
  table.writeRows("f", "empty", CountRange{3, 0, {}});
  table.writeRows("g", "h", histogramOf({0, 2}));
  EXPECT_EQ(
      "f\tr\t4\t1\t0.250000\t5\nf\tr\t4\t3\t0.750000\t6\n"
      "g\th\t1\t1\t1.000000\t2\n",
      out.text());
}

TEST(TidyTable, LongFragmentLengthsPrintTheirFractionsToo) {
  // Past the lengths whose fractions are kept, each is printed afresh.
  const int fragLen = (1 << 16) + 3;
  GcHistogram h(fragLen);
  MemoryStream out;
  TidyTable(out.get(), Grouping::kTotal).writeRows("", "", h);
  const std::string text = out.text();
  EXPECT_EQ(
      static_cast<std::size_t>(fragLen) + 1,
      static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
  // 1/65539 is about 0.0000153 and prints as 0.000015.
  EXPECT_NE(std::string::npos, text.find("\n65539\t1\t0.000015\t0\n"));
  EXPECT_NE(std::string::npos, text.find("\n65539\t65539\t1.000000\t0\n"));
}

TEST(CountRange, KeepsTheCountsFromTheLowestToTheHighestNonZero) {
  // The lowest nonzero count is at 2 and the highest at 4, so the range keeps {3, 0, 4} and totals
  // 7.
  GcHistogram h = histogramOf({0, 0, 3, 0, 4, 0});
  const CountRange range = countRangeOf(h);
  EXPECT_EQ(5, range.fragLen);
  EXPECT_EQ(2u, range.first);
  EXPECT_EQ(std::vector<std::uint64_t>({3, 0, 4}), range.counts);
  EXPECT_EQ(7u, range.total());
  // Indexing a range outside its kept counts gives 0, as the histogram does.
  for (std::uint64_t gc = 0; gc <= 5; ++gc) EXPECT_EQ(h[gc], range[gc]);

  const CountRange taken = takeCountRange(&h);
  EXPECT_EQ(range.counts, taken.counts);
  // The histogram is compared with a fresh GcHistogram(5), so taking the range clears every count.
  EXPECT_EQ(GcHistogram(5), h) << "taking leaves the histogram all 0";
  EXPECT_TRUE(countRangeOf(h).counts.empty());

  addCountRange(taken, &h);
  // Adding the same range twice doubles its counts: 3 becomes 6 and 4 becomes 8.
  addCountRange(taken, &h);
  EXPECT_EQ(histogramOf({0, 0, 6, 0, 8, 0}), h);
}

}  // namespace
}  // namespace gcwindow
