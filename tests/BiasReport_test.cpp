// The bias table, its figures and the summary, on bins written out here with
// their answers worked by hand.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "counts/BiasBins.h"
#include "tests/InProcess.h"
#include "views/BiasTable.h"

namespace gcwindow {
namespace {

// Splits text at newlines; a final newline adds no empty line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(BiasReport,
     TableHasItsHeaderAndARowPerPercentWithNaWhereNothingIsExpected) {
  BiasBins bins;
  bins.expected[40] = 10;
  bins.observed[40] = 5;
  bins.expected[41] = 2.0 / 3;
  bins.observed[99] = 3;  // observed where nothing was expected
  MemoryStream out;
  writeBiasHeader(out.get(), Grouping::kTotal);
  writeBiasRows(out.get(), "a\tb.bam", nullptr, bins);
  const std::vector<std::string> rows = lines(out.text());
  // The header, then one row for each percent from 0 to 100, so rows[p + 1] is percent p.
  ASSERT_EQ(102u, rows.size());
  EXPECT_EQ(
      "sample\tgc_percent\texpected_fragments\tobserved_fragments\tratio\t"
      "ratio_low\tratio_high",
      rows[0]);
  // A tab in the sample name is written as a space, so the name stays one column; with nothing
  // expected, the ratio and both bounds are NA.
  EXPECT_EQ("a b.bam\t0\t0.000\t0\tNA\tNA\tNA", rows[1]);
  // 5 observed: the exact interval is [1.6235, 11.6683] (chi-square); 0
  // observed: [0, 3.6889], over 2/3 expected.
  EXPECT_EQ("a b.bam\t40\t10.000\t5\t0.5000\t0.1623\t1.1668", rows[41]);
  // 0 over 2/3 gives ratio 0 and high bound 3.6889 × 3/2 = 5.5333.
  EXPECT_EQ("a b.bam\t41\t0.667\t0\t0.0000\t0.0000\t5.5333", rows[42]);
  // Observed fragments without expected ones still give NA, not an infinite ratio.
  EXPECT_EQ("a b.bam\t99\t0.000\t3\tNA\tNA\tNA", rows[100]);
  EXPECT_EQ("a b.bam\t100\t0.000\t0\tNA\tNA\tNA", rows[101]);
}

TEST(BiasReport, ByRecordTableNamesTheRecordAfterTheSample) {
  MemoryStream out;
  writeBiasHeader(out.get(), Grouping::kRecord);
  const std::string record = "chrM";
  writeBiasRows(out.get(), "s.bam", &record, BiasBins());
  const std::vector<std::string> rows = lines(out.text());
  ASSERT_EQ(102u, rows.size());
  EXPECT_EQ(0u, rows[0].find("sample\trecord\tgc_percent\t"));
  // rows[8] is percent 7, and the record column sits between sample and percent.
  EXPECT_EQ("s.bam\tchrM\t7\t0.000\t0\tNA\tNA\tNA", rows[8]);
}

TEST(BiasReport, DropoutsAndDistanceFollowTheirDefinitions) {
  BiasBins bins;
  // Expected: 25% in each of 30, 45, 60, 75; observed 10%, 40%, 30%, 20%.
  const int at[] = {30, 45, 60, 75};
  const int observed[] = {10, 40, 30, 20};
  for (int i = 0; i < 4; ++i) {
    bins.expected[at[i]] = 25;
    bins.observed[at[i]] = static_cast<std::uint64_t>(observed[i]);
  }
  // The AT side counts only shortfalls: 45% has 40 observed against 25 expected and adds nothing.
  EXPECT_DOUBLE_EQ(15, atDropout(bins));  // 25 - 10 at 30%
  EXPECT_DOUBLE_EQ(5, gcDropout(bins));   // 25 - 20 at 75%
  // Half the sum of absolute differences: (15 + 15 + 5 + 5)/2 = 20 points, as a fraction 0.2.
  EXPECT_DOUBLE_EQ(0.2, totalVariation(bins));
  // With nothing in any bin, the dropout is 0 rather than a division by zero.
  EXPECT_EQ(0, atDropout(BiasBins()));
}

TEST(BiasReport, SteadyRangeIsTheWidestRunWithinItsBounds) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, double>> ratios;  // percent, ratio; E = 100
    bool found;
    int low;
    int high;
  };
  // Each ratio is observed / 100. Ratios of 0.8, 0.9 and 1.25 count as steady; 0.5, 1.3 and 2 do
  // not. A percent with nothing expected breaks a run, and of equal runs the lower one wins.
  const Case cases[] = {
      {"OneRun", {{10, 1}, {11, 0.8}, {12, 1.25}, {13, 1.3}}, true, 10, 12},
      {"WiderLaterRun",
       {{10, 1}, {11, 2}, {12, 1}, {13, 1}, {14, 0.9}},
       true,
       12,
       14},
      {"EqualRunsTakeTheLower", {{20, 1}, {21, 0.5}, {22, 1}}, true, 20, 20},
      {"AGapWithNothingExpectedBreaksIt",
       {{20, 1}, {22, 1}, {23, 1}},
       true,
       22,
       23},
      {"NoSteadyBin", {{50, 0.1}}, false, 0, 0},
      {"RunToTheLastPercent", {{99, 1}, {100, 1}}, true, 99, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BiasBins bins;
    for (const auto& [percent, ratio] : c.ratios) {
      bins.expected[percent] = 100;
      bins.observed[percent] = static_cast<std::uint64_t>(ratio * 100);
    }
    const GcRange range = steadyRange(bins);
    EXPECT_EQ(c.found, range.found);
    if (c.found) {
      EXPECT_EQ(c.low, range.low);
      EXPECT_EQ(c.high, range.high);
    }
  }
}

TEST(BiasReport, SummaryHasAColumnPerSkipReasonAndARowPerSample) {
  SampleSummary row;
  row.sample = "s1.bam";
  row.tally.records = 20;
  row.tally.mates = 8;
  row.tally.counted = 9;
  // Three skips, two duplicates and one not ACGT, so fragments_read is 12: the 9 counted plus
  // these 3.
  row.tally.skip(SkipReason::kDuplicate);
  row.tally.skip(SkipReason::kDuplicate);
  row.tally.skip(SkipReason::kNotAcgt);
  row.meanLength = 201.256;
  row.medianLength = 200.5;
  row.observedMeanGc = 41.23456;
  row.expectedMeanGc = 42;
  // One bin with ratio 1 gives a steady range of 40 to 40 and no dropout on either side.
  row.bins.expected[40] = 9;
  row.bins.observed[40] = 9;
  SampleSummary empty;
  empty.sample = "s2.tsv";
  MemoryStream out;
  writeBiasSummary(out.get(), {row, empty});
  const std::vector<std::string> rows = lines(out.text());
  ASSERT_EQ(3u, rows.size());
  EXPECT_EQ(
      "sample\trecords\tfragments_read\tcounted\tsecondary\tsupplementary\t"
      "unmapped\tqc_fail\tduplicate\tlow_mapq\tnot_proper_pair\ttoo_long\t"
      "unknown_record\tpast_record\tnot_acgt\tmean_length\tmedian_length\t"
      "observed_mean_gc\texpected_mean_gc\tat_dropout\tgc_dropout\t"
      "total_variation\tsteady_gc_low\tsteady_gc_high",
      rows[0]);
  // Mean length is shown to two decimals, median to one, GC means to three, and total variation to
  // five.
  EXPECT_EQ(
      "s1.bam\t20\t12\t9\t0\t0\t0\t0\t2\t0\t0\t0\t0\t0\t1\t201.26\t200.5\t"
      "41.235\t42.000\t0.000\t0.000\t0.00000\t40\t40",
      rows[1]);
  // A sample with no bins shows zeros everywhere but its steady range, which is NA.
  EXPECT_EQ(
      "s2.tsv\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0.00\t0.0\t0.000\t"
      "0.000\t0.000\t0.000\t0.00000\tNA\tNA",
      rows[2]);
}

}  // namespace
}  // namespace gcwindow
