// The bias in other tools' layouts, read by those tools: MultiQC's Picard
// section reads the metrics, and deepTools' correctGCBias corrects a BAM
// with the frequency file. Both run as they are installed (Debian's multiqc
// and python3-deeptools); the sample is simulated pairs made into a sorted,
// indexed BAM by samtools.
#include "views/BiasFormats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bias/BiasRun.h"
#include "tests/TestFiles.h"
#include "tests/TwoBitWriter.h"

namespace gcwindow {
namespace {

using testing::TempDir;

// A genome of two records and a sorted, indexed BAM of pairs drawn from it.
struct Fixture {
  // Path of the FASTA the bias run reads; the same two records also go into the 2bit file that
  // correctGCBias is given.
  std::string genome;  // FASTA
  std::string twoBit;
  std::string bam;
  // Sum of both records' lengths, passed to correctGCBias as the effective genome size.
  std::uint64_t bases = 0;
};

Fixture makeFixture(const TempDir& dir) {
  // A fixed seed, so every run builds the same genome and the same pairs.
  std::mt19937 random(4);
  std::vector<testing::TwoBitRecord> records;
  std::string fasta;
  std::string sam = "@HD\tVN:1.6\tSO:unsorted\n";
  Fixture f;
  for (int r = 0; r < 2; ++r) {
    std::string seq;
    // Blocks of 500 bases, each with its own GC fraction, until the record reaches 60000; since
    // 60000 is a multiple of 500, each record is exactly 60000 long.
    while (seq.size() < 60000) {
      // GC percent of the block, from 25 to 74.
      const unsigned gc = 25 + random() % 50;
      for (int i = 0; i < 500; ++i) {
        // Each base is G or C with probability gc in 100, then one base of the chosen pair at even
        // odds.
        seq += random() % 100 < gc ? "GC"[random() % 2] : "AT"[random() % 2];
      }
    }
    const std::string name = "chr" + std::to_string(r + 1);
    records.push_back({name, seq});
    fasta += ">" + name + "\n" + seq + "\n";
    // The header gives each record its length, which samtools needs in order to sort and index.
    sam += "@SQ\tSN:" + name + "\tLN:" + std::to_string(seq.size()) + "\n";
    f.bases += seq.size();
  }
  for (int n = 0; n < 8000; ++n) {
    const int r = n % 2;
    // Fragment lengths run from 150 to 209, so both 50-base mates fit inside each fragment.
    const int length = 150 + static_cast<int>(random() % 60);
    // The start stays below 60000 - length, so the fragment ends within its record.
    const int start = static_cast<int>(random() % (60000 - length));
    const std::string& seq = records[r].sequence;
    const std::string name = "p" + std::to_string(n);
    const std::string ref = records[r].name;
    // First mate, flag 99, forward at the fragment's 1-based start; its mate sits at start +
    // length - 49, so the second read ends on the fragment's last base. For start 0 and length
    // 150, the mates are at 1 and 101, the second covering 101 to 150, with template length 150.
    sam += name + "\t99\t" + ref + "\t" + std::to_string(start + 1) +
           "\t60\t50M\t=\t" + std::to_string(start + length - 49) + "\t" +
           std::to_string(length) + "\t" + seq.substr(start, 50) + "\t*\n";
    // Second mate, flag 147, on the reverse strand, with the negative template length and the
    // fragment's last 50 bases.
    sam += name + "\t147\t" + ref + "\t" + std::to_string(start + length - 49) +
           "\t60\t50M\t=\t" + std::to_string(start + 1) + "\t" +
           std::to_string(-length) + "\t" +
           seq.substr(start + length - 50, 50) + "\t*\n";
  }
  f.genome = dir.write("genome.fa", fasta);
  f.twoBit = dir.write("genome.2bit", testing::makeTwoBit(records).bytes);
  dir.write("pairs.sam", sam);
  // Sorting and indexing give the BAM the tools read; samtools' messages are discarded.
  dir.run(
      "samtools sort -o sample.bam pairs.sam 2>/dev/null && samtools index "
      "sample.bam");
  f.bam = dir.path("sample.bam");
  return f;
}

// Opens path for writing, lets write fill it, and checks the close, where a failed buffered write
// would show. If the open fails, the assertion returns before write is called.
void writeFile(const std::string& path,
               const std::function<void(std::FILE*)>& write) {
  std::FILE* out = std::fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, out);
  write(out);
  ASSERT_EQ(0, std::fclose(out));
}

TEST(BiasFormats, MultiqcReadsThePicardMetricsAsGcBias) {
  TempDir dir;
  const Fixture f = makeFixture(dir);
  const BiasResults results = runBias({f.bam}, {f.genome}, BiasSettings());
  ASSERT_TRUE(results.complete());
  const SampleSummary& summary = results.samples[0].summary;
  dir.run("mkdir -p qc");
  // Both Picard files go under qc/, the directory MultiQC is given.
  writeFile(dir.path("qc/sample.gc_bias.detail_metrics"),
            [&](std::FILE* out) { writePicardDetail(out, summary, false); });
  writeFile(dir.path("qc/sample.gc_bias.summary_metrics"),
            [&](std::FILE* out) { writePicardSummary(out, summary, false); });
  // MultiQC's own output is thrown away; the test reads only the data files it leaves in
  // report/multiqc_data.
  dir.run("multiqc --quiet --no-ansi -o report qc >/dev/null 2>&1");
  // MultiQC keeps the summary it parsed, and the data of its GC bias plot.
  const std::string table = testing::readFile(
      dir.path("report/multiqc_data/multiqc_picard_gcbias.txt"));
  // The AT dropout as six decimals between tabs, so it matches a whole cell of MultiQC's table
  // rather than part of a longer number.
  char atDropout[32];
  std::snprintf(atDropout, sizeof atDropout, "\t%.6f\t",
                gcwindow::atDropout(summary.bins));
  EXPECT_NE(std::string::npos, table.find("sample\tAll Reads")) << table;
  EXPECT_NE(std::string::npos, table.find(atDropout)) << table;
  // Prints the name of the GC bias plot's first dataset, then one "percent ratio" pair per line.
  const std::string plotted = dir.run(
      "/usr/bin/python3 -c 'import json; d = json.load(open(\"report/"
      "multiqc_data/multiqc_data.json\")); p = d[\"report_plot_data\"]"
      "[\"picard_gcbias_plot\"][\"datasets\"][0][0]; print(p[\"name\"]); "
      "[print(x, y) for x, y in p[\"data\"]]'");
  std::istringstream in(plotted);
  std::string name;
  in >> name;
  EXPECT_EQ("sample", name);
  int points = 0;
  int percent = 0;
  double ratio = 0;
  // Every plotted point must equal the ratio binRatio gives for its percent, with an undefined
  // ratio plotted as 0.
  while (in >> percent >> ratio) {
    const BinRatio r = binRatio(summary.bins, percent);
    EXPECT_NEAR(r.defined ? r.ratio : 0, ratio, 1e-6) << percent;
    ++points;
  }
  // One point per GC bin, none dropped.
  EXPECT_EQ(GC_BINS, points);
}

TEST(BiasFormats, CorrectGcBiasTakesTheFrequencyFile) {
  TempDir dir;
  const Fixture f = makeFixture(dir);
  // The fragment length for which the deepTools rows are made.
  const int length = 180;
  const BiasResults results = runBias({f.bam}, {f.genome}, BiasSettings());
  std::vector<std::uint64_t> observed;
  std::vector<double> expected;
  deeptoolsRows(results.samples[0], results.expected, length, &observed,
                &expected);
  // One row per count of G and C in a fragment of that length: 0 through 180, so 181 rows.
  ASSERT_EQ(static_cast<std::size_t>(length + 1), observed.size());
  std::uint64_t total = 0;
  for (const std::uint64_t n : observed) total += n;
  // Every counted fragment falls into one of the rows, whatever its own length.
  EXPECT_EQ(results.samples[0].observed.tally.counted, total);
  writeFile(dir.path("freq.txt"), [&](std::FILE* out) {
    writeDeeptoolsFrequencies(out, observed, expected);
  });
  // correctGCBias reads the sorted BAM with the 2bit genome and the frequency file; its bedGraph
  // is checked only for a first row on chr1.
  dir.run("correctGCBias -b sample.bam --effectiveGenomeSize " +
          std::to_string(f.bases) +
          " -g genome.2bit --GCbiasFrequenciesFile freq.txt -o corrected.bg "
          "-p 1 >/dev/null 2>&1");
  const std::string corrected = testing::readFile(dir.path("corrected.bg"));
  EXPECT_FALSE(corrected.empty());
  EXPECT_EQ(0u, corrected.find("chr1\t"));
}

}  // namespace
}  // namespace gcwindow
