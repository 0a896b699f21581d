// The whole bias run: its observed and expected bins against an independent
// recount (tests/bias/recount.py: pysam reads the BAM, numpy counts every
// window), a bias planted in simulated fragments and recovered, and the
// inputs that must not give a bias: every case from files the test writes;
// and the genome files read on the engine, which opens each of them once.
#include "bias/BiasRun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bias/BiasJob.h"
#include "engine/RunEngine.h"
#include "tests/TestFiles.h"
#include "views/ExpectedTableWriter.h"

namespace gcwindow {
namespace {

using testing::TempDir;

struct Record {
  std::string name;
  std::string sequence;
};

// Records whose GC content changes every few hundred bases (20% to 80%),
// with runs of N and soft-masked stretches, so fragments reach most bins.
std::vector<Record> makeGenome(std::uint32_t seed, int records,
                               std::size_t length) {
  // A fixed seed, so the same seed always gives the same genome.
  std::mt19937 random(seed);
  std::vector<Record> genome;
  for (int r = 0; r < records; ++r) {
    std::string seq;
    while (seq.size() < length) {
      // Each run is 300 to 1199 bases long, with a GC fraction from 0.2 to just under 0.8. One run
      // in five is lowercase, and one in forty is all N.
      const std::size_t run = 300 + random() % 900;
      const double gc = 0.2 + 0.6 * (random() % 1000) / 1000.0;
      const bool lower = random() % 5 == 0;
      const bool ns = random() % 40 == 0;
      // The length test cuts the last run short, so each record is exactly length bases.
      for (std::size_t i = 0; i < run && seq.size() < length; ++i) {
        char c = 'N';
        if (!ns) {
          const bool isGc = (random() % 10000) < gc * 10000;
          c = isGc ? "GC"[random() % 2] : "AT"[random() % 2];
          // Adding 'a' - 'A' lowercases the letter, as soft-masking does.
          if (lower) c = static_cast<char>(c + ('a' - 'A'));
        }
        seq += c;
      }
    }
    genome.push_back({"chr" + std::to_string(r + 1), seq});
  }
  return genome;
}

std::string fastaOf(const std::vector<Record>& genome) {
  std::string fasta;
  for (const Record& r : genome) {
    // The word after the space must not become part of the name, since samples refer to chr1, chr2
    // and so on.
    fasta += ">" + r.name + " simulated\n";
    // Lines of 60 bases, so a reader must join lines back into one record.
    for (std::size_t i = 0; i < r.sequence.size(); i += 60) {
      fasta += r.sequence.substr(i, 60) + "\n";
    }
  }
  return fasta;
}

struct Simulated {
  std::size_t record;
  std::uint64_t start;
  std::uint64_t end;
};

// Draws fragments uniformly among the windows of A/C/G/T of lengths around
// 200, keeping each with probability keep(GC percent); `attempts` counts
// the windows drawn.
std::vector<Simulated> simulate(const std::vector<Record>& genome,
                                std::size_t attempts, std::uint32_t seed,
                                const std::function<double(int)>& keep,
                                std::size_t* tried = nullptr) {
  std::mt19937_64 random(seed);
  // Lengths come from a normal distribution of mean 200 and deviation 25, clamped to 120..300.
  std::normal_distribution<double> lengthOf(200, 25);
  std::uniform_real_distribution<double> coin(0, 1);
  std::uint64_t total = 0;
  for (const Record& r : genome) total += r.sequence.size();
  std::vector<Simulated> kept;
  std::size_t drawn = 0;
  while (drawn < attempts) {
    const int length = std::clamp(static_cast<int>(lengthOf(random)), 120, 300);
    // A position uniform over all records laid end to end; the loop below walks to the record that
    // holds it. With records of 20000 bases, position 25000 becomes base 5000 of the second
    // record.
    std::uint64_t at = random() % total;
    std::size_t r = 0;
    while (at >= genome[r].sequence.size())
      at -= genome[r].sequence.size(), ++r;
    const std::string& seq = genome[r].sequence;
    // A window running past its record's end is redrawn and not counted as drawn.
    if (at + length > seq.size()) continue;
    int gc = 0;
    bool clean = true;
    for (std::uint64_t i = at; i < at + length; ++i) {
      // Clearing bit 0x20 uppercases an ASCII letter, so soft-masked bases count as A/C/G/T while
      // N stays N.
      const char c = static_cast<char>(seq[i] & ~0x20);
      clean = clean && (c == 'A' || c == 'C' || c == 'G' || c == 'T');
      gc += c == 'G' || c == 'C';
    }
    // A window holding anything but A/C/G/T is dropped and not counted, so tried counts only
    // windows that could be observed.
    if (!clean) continue;
    ++drawn;
    // keep gives the probability of keeping a window of that GC percent; a keep of 1.0 keeps every
    // window.
    if (coin(random) < keep(gcPercent(gc, length))) {
      kept.push_back({r, at, at + static_cast<std::uint64_t>(length)});
    }
  }
  if (tried != nullptr) *tried = drawn;
  return kept;
}

std::string fragmentsText(const std::vector<Record>& genome,
                          const std::vector<Simulated>& fragments) {
  // A comment line first, which the fragment reader must pass over; then record, 0-based start,
  // end, a barcode and a count, all tab-separated.
  std::string text = "# simulated fragments\n";
  for (const Simulated& f : fragments) {
    text += genome[f.record].name + "\t" + std::to_string(f.start) + "\t" +
            std::to_string(f.end) + "\tBARCODE-1\t1\n";
  }
  return text;
}

// SAM text of the fragments as pairs of 50-base reads, with some records
// made secondary, duplicate, improper or QC-failed, in the order given.
std::string samText(const std::vector<Record>& genome,
                    const std::vector<Simulated>& fragments,
                    std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string sam = "@HD\tVN:1.6\tSO:unsorted\n";
  for (const Record& r : genome) {
    sam += "@SQ\tSN:" + r.name + "\tLN:" + std::to_string(r.sequence.size()) +
           "\n";
  }
  // A header record the genome lacks, so pairs put on it are skipped as unknown.
  sam += "@SQ\tSN:chrElsewhere\tLN:100000\n";
  std::size_t n = 0;
  for (const Simulated& f : fragments) {
    const std::string name = "p" + std::to_string(n++);
    const int length = static_cast<int>(f.end - f.start);
    std::string ref = genome[f.record].name;
    int extra = 0;
    // One fragment in 20 becomes each of these: a duplicate (flag bit 1024), a QC failure (512),
    // an improper pair (-2 clears the proper-pair bit 2 from both 99 and 147), or a pair on
    // chrElsewhere.
    switch (random() % 20) {
      case 0:
        extra = 1024;
        break;  // duplicate
      case 1:
        extra = 512;
        break;  // QC fail
      case 2:
        extra = -2;
        break;  // not proper
      case 3:
        ref = "chrElsewhere";
        break;  // a record the genome lacks
      default:
        break;
    }
    // One pair in ten gets mapping quality 3, for the low-MAPQ skip.
    const int mapq = random() % 10 == 0 ? 3 : 60;
    // The reads' bases are all A, so the bins can agree with the recount only when GC is taken
    // from the genome between the mates.
    const std::string seq(50, 'A');
    // Positions are 1-based: the first mate starts at the fragment start, and the second ends on
    // its last base. For start 1000 and end 1200, the mates are at 1001 and 1151, the second
    // covering 1151 to 1200.
    const int pos1 = static_cast<int>(f.start) + 1;
    const int pos2 = static_cast<int>(f.end) - 50 + 1;
    sam += name + "\t" + std::to_string(99 + extra) + "\t" + ref + "\t" +
           std::to_string(pos1) + "\t" + std::to_string(mapq) + "\t50M\t=\t" +
           std::to_string(pos2) + "\t" + std::to_string(length) + "\t" + seq +
           "\t*\n";
    sam += name + "\t" + std::to_string(147 + extra) + "\t" + ref + "\t" +
           std::to_string(pos2) + "\t" + std::to_string(mapq) + "\t50M\t=\t" +
           std::to_string(pos1) + "\t" + std::to_string(-length) + "\t" + seq +
           "\t*\n";
    // One pair in 25 also gets a secondary copy of its first mate (99 + 256) with mapping quality
    // 0.
    if (random() % 25 == 0) {
      sam += name + "\t" + std::to_string(99 + 256) + "\t" + ref + "\t" +
             std::to_string(pos1) + "\t0\t50M\t=\t" + std::to_string(pos2) +
             "\t" + std::to_string(length) + "\t" + seq + "\t*\n";
    }
  }
  return sam;
}

// The rows of a recount table: observed and expected by percent.
struct Recount {
  // Both arrays are indexed by GC percent.
  std::uint64_t observed[GC_BINS] = {};
  double expected[GC_BINS] = {};
};

Recount parseRecount(const std::string& text) {
  Recount r;
  std::istringstream in(text);
  std::string sample;
  int percent = 0;
  double expected = 0;
  std::uint64_t observed = 0;
  int rows = 0;
  // Each row is sample, percent, expected, observed; the sample name is read and dropped.
  while (in >> sample >> percent >> expected >> observed) {
    r.expected[percent] = expected;
    r.observed[percent] = observed;
    ++rows;
  }
  // Exactly one row per bin, or the recount's output is not what this parser expects.
  EXPECT_EQ(GC_BINS, rows);
  return r;
}

// The log2 error of each bin's ratio against `truth`, over the bins with
// at least 30 expected fragments.
double rmsLog2Error(const BiasBins& bins,
                    const std::function<double(int)>& truth, int* used) {
  // Root mean square, over the bins used, of log2(ratio / truth): ratios of 2 and 0.5 against
  // truth 1 give errors 1 and -1, so the RMS is 1. A zero ratio is floored at 1e-9 to keep log2
  // finite, and max(1, used) keeps an empty set from dividing by zero.
  double sum = 0;
  *used = 0;
  for (int b = 0; b < GC_BINS; ++b) {
    // Bins expecting fewer than 30 fragments are left out as too noisy to judge.
    if (bins.expected[b] < 30) continue;
    const BinRatio r = binRatio(bins, b);
    const double error = std::log2(std::max(r.ratio, 1e-9) / truth(b));
    sum += error * error;
    ++*used;
  }
  return std::sqrt(sum / std::max(1, *used));
}

class BiasRunFiles : public ::testing::Test {
 protected:
  // Each test gets its own temporary directory.
  TempDir dir_;
};

TEST_F(BiasRunFiles, ObservedAndExpectedMatchAnIndependentRecount) {
  // Three records of 20000 bases; every drawn window is kept, so the sample is unbiased.
  const std::vector<Record> genome = makeGenome(3, 3, 20000);
  const std::string fasta = dir_.write("genome.fa", fastaOf(genome));
  const std::vector<Simulated> fragments =
      simulate(genome, 6000, 5, [](int) { return 1.0; });
  dir_.write("pairs.sam", samText(genome, fragments, 7));
  // The BAM is left unsorted, so the run must not need sorted input.
  dir_.run("samtools view -b -o pairs.bam pairs.sam");
  const std::string bam = dir_.path("pairs.bam");
  BiasSettings settings;
  // Lengths reach 300, so fragments over 280 are skipped as too long; the recount is given the
  // same 280.
  settings.sample.maxFragment = 280;
  const BiasResults results = runBias({bam}, {fasta}, settings);
  ASSERT_TRUE(results.complete());
  const SampleResult& sample = results.samples[0];
  const Recount recount =
      parseRecount(dir_.run("/usr/bin/python3 " GCWINDOW_SOURCE_DIR
                            "/tests/bias/recount.py genome.fa " +
                            bam + " 280"));
  for (int b = 0; b < GC_BINS; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(recount.observed[b], sample.summary.bins.observed[b]);
    // Expected values are doubles and must agree to a relative 1e-9.
    EXPECT_NEAR(recount.expected[b], sample.summary.bins.expected[b],
                1e-9 * (1 + recount.expected[b]));
  }
  const FragmentTally& tally = sample.observed.tally;
  EXPECT_GT(tally.skips(SkipReason::kUnknownRecord), 0u);
  EXPECT_GT(tally.skips(SkipReason::kDuplicate), 0u);
  EXPECT_GT(tally.skips(SkipReason::kTooLong), 0u);
  // Observed sums to the fragments counted, and expected is scaled to sum to the same number.
  EXPECT_EQ(sample.summary.bins.observedTotal(), tally.counted);
  EXPECT_NEAR(static_cast<double>(tally.counted),
              sample.summary.bins.expectedTotal(), 1e-6 * tally.counted);
}

TEST_F(BiasRunFiles, APlantedBiasIsRecovered) {
  const std::vector<Record> genome = makeGenome(11, 2, 400000);
  const std::string fasta = dir_.write("genome.fa", fastaOf(genome));
  // Fragments of AT-rich and GC-rich extremes are lost, as PCR loses them.
  const auto keep = [](int percent) {
    // The keep probability is 1 at 48% and falls toward a floor of 0.15: at 66%, x is 1, giving
    // 0.15 + 0.85/e ≈ 0.46.
    const double x = (percent - 48) / 18.0;
    return 0.15 + 0.85 * std::exp(-x * x);
  };
  std::size_t tried = 0;
  const std::vector<Simulated> fragments =
      simulate(genome, 700000, 13, keep, &tried);
  const std::string path =
      dir_.write("fragments.tsv", fragmentsText(genome, fragments));
  const BiasResults results = runBias({path}, {fasta}, BiasSettings());
  ASSERT_TRUE(results.complete());
  const BiasBins& bins = results.samples[0].summary.bins;
  // The fraction of drawn windows that were kept.
  const double kept = static_cast<double>(fragments.size()) / tried;
  int used = 0;
  // Expected is scaled to the total observed, so the true ratio at percent b is keep(b) over the
  // mean keep: with kept 0.6, the ratio at 48% should be 1/0.6 ≈ 1.67.
  const double rms = rmsLog2Error(
      bins, [&](int b) { return keep(b) / kept; }, &used);
  std::printf("planted bias: RMS log2 error %.4f over %d bins\n", rms, used);
  // Within 0.1 log2 units, over at least 30 bins.
  EXPECT_LE(rms, 0.1);
  EXPECT_GE(used, 30);
  // The summary sees it: the AT-rich and GC-rich ends drop out.
  EXPECT_GT(atDropout(bins), 1.0);
  EXPECT_GT(gcDropout(bins), 1.0);
}

TEST_F(BiasRunFiles, AnUnbiasedSampleHasIntervalsHoldingOne) {
  const std::vector<Record> genome = makeGenome(21, 2, 300000);
  const std::string fasta = dir_.write("genome.fa", fastaOf(genome));
  const std::vector<Simulated> fragments =
      simulate(genome, 300000, 23, [](int) { return 1.0; });
  const std::string path =
      dir_.write("fragments.tsv", fragmentsText(genome, fragments));
  const BiasResults results = runBias({path}, {fasta}, BiasSettings());
  const BiasBins& bins = results.samples[0].summary.bins;
  int bigBins = 0;
  int holding = 0;
  for (int b = 0; b < GC_BINS; ++b) {
    if (bins.expected[b] < 30) continue;
    ++bigBins;
    const BinRatio r = binRatio(bins, b);
    // A bin holds 1 when its interval spans it; at least nine bins in ten of those expecting 30 or
    // more must do so, leaving room for chance misses.
    holding += r.low <= 1 && 1 <= r.high;
  }
  std::printf("unbiased: %d of %d intervals hold 1\n", holding, bigBins);
  EXPECT_GE(bigBins, 30);
  EXPECT_GE(holding, 0.9 * bigBins) << holding << " of " << bigBins;
  int used = 0;
  EXPECT_LE(rmsLog2Error(
                bins, [](int) { return 1.0; }, &used),
            0.1);
}

// A small genome and a BAM of pairs drawn from it, for the cases below.
struct Small {
  std::vector<Record> genome;
  std::string fasta;
  std::string sam;
  std::string bam;
};

Small makeSmall(const TempDir& dir) {
  Small s;
  // Three records of 15000 bases and 4000 drawn windows, all kept; the BAM is unsorted.
  s.genome = makeGenome(31, 3, 15000);
  s.fasta = dir.write("genome.fa", fastaOf(s.genome));
  s.sam = samText(s.genome,
                  simulate(s.genome, 4000, 33, [](int) { return 1.0; }), 35);
  dir.write("pairs.sam", s.sam);
  dir.run("samtools view -b -o pairs.bam pairs.sam");
  s.bam = dir.path("pairs.bam");
  return s;
}

// Observed counts must match exactly; expected values must match within the few units in the last
// place that EXPECT_DOUBLE_EQ allows.
void expectSameBins(const BiasBins& a, const BiasBins& b) {
  for (int p = 0; p < GC_BINS; ++p) {
    EXPECT_EQ(a.observed[p], b.observed[p]) << p;
    EXPECT_DOUBLE_EQ(a.expected[p], b.expected[p]) << p;
  }
}

TEST_F(BiasRunFiles, UnsortedAndSortedInputGiveTheSameBias) {
  const Small s = makeSmall(dir_);
  // The same SAM, sorted by coordinate.
  dir_.run("samtools sort -o sorted.bam pairs.sam 2>/dev/null");
  // The records in reverse order, the header first.
  dir_.run(
      "grep '^@' pairs.sam > reversed.sam; grep -v '^@' pairs.sam | tac >> "
      "reversed.sam; samtools view -b -o reversed.bam reversed.sam");
  const BiasResults results =
      runBias({s.bam, dir_.path("sorted.bam"), dir_.path("reversed.bam")},
              {s.fasta}, BiasSettings());
  ASSERT_TRUE(results.complete());
  // The sorted BAM's header names its order, and the result keeps it.
  EXPECT_EQ("coordinate", results.samples[1].sortOrder);
  for (int i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    expectSameBins(results.samples[0].summary.bins,
                   results.samples[i].summary.bins);
    // The tallies of counts and skips must match, not only the bins.
    EXPECT_EQ(results.samples[0].observed.tally,
              results.samples[i].observed.tally);
  }
}

TEST_F(BiasRunFiles, RecordsAddUpToTheGenomeAndEachExpectsItsOwnFragments) {
  const Small s = makeSmall(dir_);
  // One record of the genome has no fragments at all.
  const std::string fasta = dir_.write(
      "more.fa", testing::readFile(s.fasta) + ">spike\nACGTACGTGGCC\n");
  BiasSettings settings;
  settings.grouping = Grouping::kRecord;
  const BiasResults results = runBias({s.bam}, {fasta}, settings);
  ASSERT_TRUE(results.complete());
  const SampleResult& sample = results.samples[0];
  // One group per genome record, in the genome's order, so the spike record comes last.
  ASSERT_EQ(4u, sample.groups.size());
  BiasBins sum;
  for (std::size_t r = 0; r < sample.groups.size(); ++r) {
    const BiasBins& bins = sample.groups[r];
    for (int p = 0; p < GC_BINS; ++p) sum.observed[p] += bins.observed[p];
    // Each record's expected is scaled to that record's own observed total.
    EXPECT_NEAR(static_cast<double>(bins.observedTotal()), bins.expectedTotal(),
                1e-6 * (1 + bins.expectedTotal()));
  }
  for (int p = 0; p < GC_BINS; ++p) {
    EXPECT_EQ(sample.summary.bins.observed[p], sum.observed[p]);
  }
  EXPECT_EQ("spike", results.planes.record(3).name());
  EXPECT_EQ(0u, sample.groups[3].observedTotal());
  EXPECT_EQ(0, sample.groups[3].expectedTotal());
  // With nothing expected, no ratio is defined.
  EXPECT_FALSE(binRatio(sample.groups[3], 50).defined);
}

TEST_F(BiasRunFiles, AnExpectedTableStandsInForTheGenomesWindows) {
  const Small s = makeSmall(dir_);
  // Windows on chr1 from 100 to 900 are excluded, both when the table is made and when it is read.
  const std::string bed = dir_.write("mask.bed", "chr1\t100\t900\n");
  RegionSet exclude;
  std::string message;
  ASSERT_TRUE(loadRegions(bed.c_str(), &exclude, &message)) << message;
  BiasSettings make;
  make.exclude = &exclude;
  // The table holds lengths 100 to 320, every length the sample's fragments can have.
  for (int l = 100; l <= 320; ++l) make.extraLengths.push_back(l);
  // With no samples, this run only counts the genome's windows.
  const BiasResults made = runBias({}, {s.fasta}, make);
  std::FILE* out = std::fopen(dir_.path("table.tsv").c_str(), "w");
  // The key records what the table was made from, and later runs check it against their own
  // settings.
  writeExpectedTable(out, made.expected, expectedTableKey(made, make));
  std::fclose(out);
  // A gzip copy, which must read the same as the plain table.
  dir_.run("gzip -c table.tsv > table.tsv.gz");

  BiasSettings scan;
  scan.exclude = &exclude;
  const BiasResults scanned = runBias({s.bam}, {s.fasta}, scan);
  for (const char* table : {"table.tsv", "table.tsv.gz"}) {
    SCOPED_TRACE(table);
    BiasSettings read = scan;
    const std::string path = dir_.path(table);
    read.expectedTable = path.c_str();
    const BiasResults fromTable = runBias({s.bam}, {s.fasta}, read);
    // expectedRefusal tells why a table was not used.
    ASSERT_TRUE(fromTable.complete()) << fromTable.expectedRefusal;
    expectSameBins(scanned.samples[0].summary.bins,
                   fromTable.samples[0].summary.bins);
  }

  // Refused: other regions, another genome, a length it lacks, by record.
  const std::string path = dir_.path("table.tsv");
  struct Case {
    const char* name;
    bool withRegions;
    std::string genome;
    int maxFragment;
    bool byRecord;
    const char* words;
  };
  const std::string other =
      dir_.write("other.fa", testing::readFile(s.fasta) + ">extra\nACGT\n");
  // NoRegions lacks the exclude set; OtherGenome has one more record; LacksALength lets the
  // 350-base fragment count, a length the table lacks; ByRecord wants each record's expected,
  // which the table does not hold.
  const Case cases[] = {
      {"NoRegions", false, s.fasta, 280, false, "made with other regions"},
      {"OtherGenome", true, other, 280, false, "made from another genome"},
      {"LacksALength", true, s.fasta, 1000, false, "lacks fragment length"},
      {"ByRecord", true, s.fasta, 280, true, "not each record's"},
  };
  // The small SAM's header, cut at its first record since every fragment name starts with p, then
  // one pair on chr1 of template length 350.
  dir_.write("long.sam", s.sam.substr(0, s.sam.find("\np")) + "\n" +
                             "long\t99\tchr1\t2001\t60\t50M\t=\t2301\t350\t" +
                             std::string(50, 'A') + "\t*\n");
  dir_.run("samtools view -b -o long.bam long.sam");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BiasSettings read;
    if (c.withRegions) read.exclude = &exclude;
    read.expectedTable = path.c_str();
    read.sample.maxFragment = c.maxFragment;
    read.grouping = c.byRecord ? Grouping::kRecord : Grouping::kTotal;
    const BiasResults r = runBias({dir_.path("long.bam")}, {c.genome}, read);
    EXPECT_FALSE(r.complete());
    EXPECT_NE(std::string::npos, r.expectedRefusal.find(c.words))
        << r.expectedRefusal;
    // The refusal also names the table's path.
    EXPECT_NE(std::string::npos, r.expectedRefusal.find(path));
  }
}

TEST_F(BiasRunFiles, UnitsOnSeveralThreadsGiveTheResultsOfOne) {
  const Small s = makeSmall(dir_);
  // One fragment on each of the three records.
  dir_.write("f.tsv", "chr1\t10\t200\nchr2\t5\t150\nchr3\t0\t99\n");
  BiasSettings settings;
  settings.grouping = Grouping::kRecord;
  // Small units, so each stage is cut into many.
  settings.lengthsPerUnit = 7;
  settings.positionsPerUnit = 16000;
  const std::vector<std::string> samples = {s.bam, dir_.path("f.tsv"), s.bam};
  const BiasResults one = runBias(samples, {s.fasta, s.fasta}, settings);
  BiasRun run(samples, {s.fasta, s.fasta}, settings);
  // Runs units 0 to units - 1 on three threads. Each thread takes the next index from a shared
  // atomic counter until none remain, and the join ends the stage.
  const auto parallel = [](std::size_t units,
                           const std::function<void(std::size_t)>& unit) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&] {
        for (std::size_t u = next++; u < units; u = next++) unit(u);
      });
    }
    for (std::thread& thread : threads) thread.join();
  };
  // Each stage runs all its units and is finished before the next one begins: genome, then
  // samples, then expected.
  parallel(run.genomeUnits(), [&](std::size_t u) { run.runGenomeUnit(u); });
  run.finishGenome();
  parallel(run.sampleUnits(), [&](std::size_t u) { run.runSampleUnit(u); });
  run.finishSamples();
  // More than six units, so the expected stage is really shared among the threads.
  EXPECT_GT(run.expectedUnits(), 6u);
  parallel(run.expectedUnits(), [&](std::size_t u) { run.runExpectedUnit(u); });
  run.finishExpected();
  const BiasResults& many = run.results();
  // The second genome file repeats the first's records.
  EXPECT_EQ(3u, many.planes.duplicates().size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    expectSameBins(one.samples[i].summary.bins, many.samples[i].summary.bins);
    for (std::size_t r = 0; r < 3; ++r) {
      expectSameBins(one.samples[i].groups[r], many.samples[i].groups[r]);
    }
  }
}

TEST_F(BiasRunFiles, AGzipGenomeReadInPiecesGivesTheResultsOfAWholeRead) {
  // gzip -n leaves out name and time, so the bytes are the same on every run.
  const std::string genome = testing::genomeLike(41, 4000000);
  const std::string gz = dir_.compress("gzip -6 -c -n", genome);
  std::string flipped = gz;
  // One bit flipped a third of the way in; the damaged file must still give the result of a whole
  // read.
  flipped[gz.size() / 3] ^= 0x04;
  const std::string sound = dir_.write("g.fa.gz", gz);
  const std::string damaged = dir_.write("flipped.fa.gz", flipped);
  std::mt19937 rng(41);
  std::string fragments;
  for (int f = 0; f < 5000; ++f) {
    // Fragments on chr1 to chr3, 100 to 299 bases long.
    const int record = 1 + static_cast<int>(rng() % 3);
    const std::uint64_t start = rng() % 990000;
    fragments += "chr" + std::to_string(record) + "\t" + std::to_string(start) +
                 "\t" + std::to_string(start + 100 + rng() % 200) + "\n";
  }
  const std::string sample = dir_.write("f.tsv", fragments);
  RegionSet exclude;
  const std::string bed = "chr1\t100000\t300000\nchr3\t0\t5000\n";
  // The exclude set is fed from memory and must be finished before use.
  ASSERT_TRUE(exclude.feed(bed.data(), bed.size()));
  ASSERT_TRUE(exclude.finish());
  BiasSettings settings;
  settings.grouping = Grouping::kRecord;
  settings.exclude = &exclude;
  GzipPieceSettings pieces;
  // Pieces of 256 KiB.
  pieces.pieceBytes = 256 * 1024;
  for (const std::string& path : {sound, damaged}) {
    SCOPED_TRACE(path);
    const BiasResults one = runBias({sample}, {path}, settings);
    BiasRun run({sample}, {path}, settings);
    RunEngine engine(2);
    SilentListener silent;
    const std::size_t inPieces =
        runBiasOnEngine(engine, run, silent, silent, pieces);
    // runBiasOnEngine returns how many genome files it read in pieces: the sound file is read that
    // way, and the damaged one falls back to a whole read.
    EXPECT_EQ(path == sound ? 1u : 0u, inPieces);
    const BiasResults& two = run.results();
    // The planes' digest, whether the genome was read whole, and whether the exclude regions were
    // met must all agree.
    EXPECT_EQ(one.planes.digest(), two.planes.digest());
    EXPECT_EQ(one.genomes[0].whole(), two.genomes[0].whole());
    EXPECT_EQ(one.genomes[0].outcome.excludeMet,
              two.genomes[0].outcome.excludeMet);
    expectSameBins(one.samples[0].summary.bins, two.samples[0].summary.bins);
    for (std::size_t r = 0; r < one.samples[0].groups.size(); ++r) {
      expectSameBins(one.samples[0].groups[r], two.samples[0].groups[r]);
    }
  }
}

TEST_F(BiasRunFiles, OnOneThreadAGzipGenomeIsInflatedWhereItIsRead) {
  const std::string genome = testing::genomeLike(47, 3000000);
  const std::string path =
      dir_.write("g.fa.gz", dir_.compress("gzip -6 -c -n", genome));
  const std::string sample = dir_.write("f.tsv", "chr1\t100\t300\n");
  BiasRun run({sample}, {path}, BiasSettings());
  RunEngine engine(1);
  SilentListener silent;
  // A watcher counts the process's threads while the run goes: itself and
  // the caller's, and no other.
  const std::size_t before = testing::threadsNow();
  std::atomic<bool> done{false};
  std::atomic<std::size_t> most{0};
  // The watcher polls the process's thread count until the run is done, keeping the highest count
  // seen.
  std::thread watcher([&] {
    while (!done.load()) {
      most = std::max(most.load(), testing::threadsNow());
      std::this_thread::yield();
    }
  });
  runBiasOnEngine(engine, run, silent, silent);
  done = true;
  watcher.join();
  EXPECT_TRUE(run.results().genomes[0].whole());
  // The highest count is the one before plus the watcher, so the one-thread engine starts no
  // thread of its own to inflate the gzip.
  EXPECT_EQ(before + 1, most.load());
}

TEST_F(BiasRunFiles, APartOfASampleOrGenomeIsNoBias) {
  const Small s = makeSmall(dir_);
  std::string single = "@SQ\tSN:chr1\tLN:15000\n";
  // A single-end read of 10 bases at 11, with no mate and no template length.
  single += "r1\t0\tchr1\t11\t60\t10M\t*\t0\t0\tAAAAAAAAAA\t*\n";
  dir_.write("single.sam", single);
  dir_.run("samtools view -b -o single.bam single.sam");
  const std::string bytes = testing::readFile(s.bam);
  // Only the first half of the BAM's bytes.
  dir_.write("cut.bam", bytes.substr(0, bytes.size() / 2));
  struct Case {
    const char* name;
    std::string sample;
    std::string genome;
  };
  // A single-end read with no fragment length, a truncated BAM, a genome path that does not exist,
  // and a fragment line with two fields.
  const Case cases[] = {
      {"SingleEndWithoutLength", dir_.path("single.bam"), s.fasta},
      {"TruncatedBam", dir_.path("cut.bam"), s.fasta},
      {"MissingGenome", s.bam, dir_.path("absent.fa")},
      {"MalformedFragments", dir_.write("bad.tsv", "chr1\t1\t20\nchr1\t20\n"),
       s.fasta},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BiasResults r = runBias({c.sample}, {c.genome}, BiasSettings());
    EXPECT_FALSE(r.complete());
  }
  BiasSettings extended;
  // Extending each read to 100 bases lets the single-end read form a fragment over 0-based
  // 10..110. It is either counted or skipped if that window holds a base other than A/C/G/T.
  extended.sample.fragmentLength = 100;
  const BiasResults r = runBias({dir_.path("single.bam")}, {s.fasta}, extended);
  EXPECT_TRUE(r.complete());
  EXPECT_EQ(1u, r.samples[0].observed.tally.counted +
                    r.samples[0].observed.tally.skips(SkipReason::kNotAcgt));
}

TEST_F(BiasRunFiles, FragmentsOnRecordsTheGenomeLacksAreSkippedAsUnknown) {
  const Small s = makeSmall(dir_);
  const std::string path = dir_.write(
      "f.tsv", "chrX\t0\t100\nchr1\t0\t100\nchrX\t5\t50\nchr2\t14990\t15010\n");
  const BiasResults r = runBias({path}, {s.fasta}, BiasSettings());
  const FragmentTally& tally = r.samples[0].observed.tally;
  EXPECT_EQ(2u, tally.skips(SkipReason::kUnknownRecord));
  EXPECT_EQ(1u, tally.skips(SkipReason::kPastRecord));
  // All four lines are read, whether counted or skipped.
  EXPECT_EQ(4u, tally.fragmentsRead());
}

// A sample whose header gives a genome record another length was aligned
// to another genome (another assembly, with the same names): it is not
// counted, and the results say which record, both lengths and which genome
// file. A record the genome lacks, or one a fault cut short, is no misfit.
TEST_F(BiasRunFiles, ASampleWhoseHeaderGivesARecordAnotherLengthIsNotCounted) {
  const std::vector<Record> genome = makeGenome(61, 2, 3000);
  // a.fa holds chr1 and b.fa holds chr2, each 3000 bases.
  const std::string a = dir_.write("a.fa", fastaOf({genome[0]}));
  const std::string b = dir_.write("b.fa", fastaOf({genome[1]}));
  const std::string gz = dir_.compress("gzip -c -n", fastaOf({genome[1]}));
  // Half a gzip stream: chr2 ends early from the fault, and that short length must not be taken
  // for a misfit.
  const std::string cut = dir_.write("cut.fa.gz", gz.substr(0, gz.size() / 2));
  // One pair on chr1 at 101 and 201, template length 150, with no bases.
  const auto samWith = [](const std::string& header) {
    return header + "p1\t99\tchr1\t101\t60\t50M\t=\t201\t150\t*\t*\n" +
           "p1\t147\tchr1\t201\t60\t50M\t=\t101\t-150\t*\t*\n";
  };
  struct Case {
    const char* name;
    std::string header;
    std::vector<std::string> genomes;
    bool misfit;
    std::size_t genomeFile;
  };
  const Case cases[] = {
      {"chr2 longer in the sample",
       "@SQ\tSN:chr1\tLN:3000\n@SQ\tSN:chr2\tLN:3100\n",
       {a, b},
       true,
       1},
      {"every length as the genome's",
       "@SQ\tSN:chr1\tLN:3000\n@SQ\tSN:chr2\tLN:3000\n",
       {a, b},
       false,
       0},
      {"a record the genome lacks",
       "@SQ\tSN:chr1\tLN:3000\n@SQ\tSN:chrUn\tLN:70\n",
       {a, b},
       false,
       0},
      {"chr2 cut short by its file's fault",
       "@SQ\tSN:chr1\tLN:3000\n@SQ\tSN:chr2\tLN:3000\n",
       {a, cut},
       false,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sample = dir_.write("s.sam", samWith(c.header));
    const BiasResults r = runBias({sample}, c.genomes, BiasSettings());
    const SampleResult& result = r.samples[0];
    // A misfit is not a fault, so the fault stays kNone in every case.
    EXPECT_EQ(SampleFault::kNone, result.fault) << result.faultText;
    ASSERT_EQ(c.misfit, result.misfit.has_value());
    EXPECT_EQ(!c.misfit, r.fits());
    if (!c.misfit) {
      EXPECT_EQ(1u, result.observed.tally.fragmentsRead());
      continue;
    }
    EXPECT_EQ("chr2", result.misfit->record);
    EXPECT_EQ(3100u, result.misfit->sampleLength);
    EXPECT_EQ(3000u, result.misfit->genomeLength);
    // The index of the genome file holding the record: b.fa, file 1.
    EXPECT_EQ(c.genomeFile, result.misfit->genome);
    // A misfit sample is not read at all.
    EXPECT_EQ(0u, result.observed.tally.records) << "nothing is counted";
    EXPECT_FALSE(r.complete());
  }
}

// A record name met twice, in two genome files or in one, would leave the
// second record out unseen, so that the files' order changed the answer:
// the results say the name and both files, and on the engine no sample is
// read.
TEST_F(BiasRunFiles, ARecordNameMetTwiceInTheGenomeFilesIsSaid) {
  const std::vector<Record> genome = makeGenome(63, 2, 3000);
  const std::string whole = dir_.write("g.fa", fastaOf(genome));
  // half.fa repeats chr1 at another length; twice.fa holds chr2 twice in one file; other.fa gives
  // chr1's bases under the name chr3, which no case counts as met twice.
  const std::string half = dir_.write(
      "half.fa", fastaOf({{"chr1", genome[0].sequence.substr(0, 1500)}}));
  const std::string twice =
      dir_.write("twice.fa", fastaOf({genome[1], genome[0], genome[1]}));
  const std::string other = dir_.write(
      "other.fa", fastaOf({{"chr3", genome[0].sequence.substr(0, 1500)}}));
  const std::string sample = dir_.write("f.tsv", "chr1\t10\t200\n");
  struct Case {
    std::vector<std::string> genomes;
    const char* name;  // "" for none
    std::size_t first;
    std::size_t second;
  };
  const Case cases[] = {
      {{whole, half}, "chr1", 0, 1},
      {{half, whole}, "chr1", 0, 1},
      {{twice}, "chr2", 0, 0},
      {{whole, other}, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.genomes[0] + " " + c.name);
    BiasRun run({sample}, c.genomes, BiasSettings());
    RunEngine engine(2);
    SilentListener silent;
    runBiasOnEngine(engine, run, silent, silent);
    const BiasResults& r = run.results();
    const bool twiceMet = *c.name != '\0';
    ASSERT_EQ(twiceMet, r.duplicate.has_value());
    EXPECT_EQ(!twiceMet, r.fits());
    // When a name is met twice no sample record is read; otherwise the single fragment line is.
    EXPECT_EQ(twiceMet ? 0u : 1u, r.samples[0].observed.tally.records);
    if (!twiceMet) continue;
    EXPECT_EQ(c.name, r.duplicate->name);
    EXPECT_EQ(c.first, r.duplicate->first);
    EXPECT_EQ(c.second, r.duplicate->second);
  }
}

// A single-end read after the first read, without a fragment length, once
// made a fragment of no length, whose GC percent divided by zero.
TEST_F(BiasRunFiles, ASingleEndReadAmongPairsNeedsAFragmentLength) {
  const std::vector<Record> genome = makeGenome(65, 1, 2000);
  const std::string fasta = dir_.write("g.fa", fastaOf(genome));
  const std::string sample =
      dir_.write("mixed.sam",
                 "@SQ\tSN:chr1\tLN:2000\n"
                 "r1\t1\tchr1\t100\t60\t10M\t=\t300\t-200\t*\t*\n"
                 "r2\t0\tchr1\t500\t60\t10M\t*\t0\t0\t*\t*\n");
  const BiasResults refused = runBias({sample}, {fasta}, BiasSettings());
  // The sample is refused and nothing in it is counted.
  EXPECT_EQ(SampleFault::kNeedsFragmentLength, refused.samples[0].fault);
  EXPECT_EQ(0u, refused.samples[0].observed.tally.counted);
  BiasSettings extended;
  extended.sample.fragmentLength = 100;
  const BiasResults r = runBias({sample}, {fasta}, extended);
  EXPECT_TRUE(r.complete());
  EXPECT_EQ(1u, r.samples[0].observed.tally.fragmentsRead());
  EXPECT_EQ(1u, r.samples[0].observed.tally.mates);
}

// What a run gave, as text to compare: each genome file's outcome, the
// planes, and each sample's fault, tally and bins; no path.
std::string describe(const BiasResults& results) {
  std::ostringstream out;
  // Seventeen significant digits, so doubles compare exactly as text.
  out.precision(17);
  for (const GenomeFileResult& genome : results.genomes) {
    // Paths are left out so that runs on different paths, such as a pipe and a file, compare
    // equal.
    const FileOutcome& file = genome.outcome.file;
    out << "genome: opened " << file.opened << ", errno " << file.openErrno
        << ", fault " << static_cast<int>(file.fault) << " '" << file.faultText
        << "'\n";
  }
  out << "planes: " << results.planes.size() << " records, digest "
      << results.planes.digest() << "\n";
  for (const SampleResult& sample : results.samples) {
    out << "sample: fault " << static_cast<int>(sample.fault) << ", counted "
        << sample.observed.tally.counted << " of "
        << sample.observed.tally.fragmentsRead() << "\n";
    for (int b = 0; b < GC_BINS; ++b) {
      out << sample.summary.bins.observed[b] << "/"
          << sample.summary.bins.expected[b] << " ";
    }
    out << "\n";
  }
  return out.str();
}

// Runs `body` in a child process and returns what it returned; a child that
// does not end well adds a failure.
std::string inChild(const std::function<std::string()>& body) {
  int ends[2];
  if (::pipe(ends) != 0) {
    ADD_FAILURE() << "no pipe";
    return "";
  }
  // The child runs body, writes its text to the pipe and leaves with _exit, so no test teardown or
  // exit handler runs there. Exit 125 means body threw, and 124 a failed write. Limits the child
  // sets stay in the child.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    std::string text;
    try {
      text = body();
    } catch (...) {
      _exit(125);
    }
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t wrote =
          ::write(ends[1], text.data() + at, text.size() - at);
      if (wrote <= 0) _exit(124);
      at += static_cast<std::size_t>(wrote);
    }
    _exit(0);
  }
  ::close(ends[1]);
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  int status = -1;
  // If fork failed, status stays -1 and the check below fails.
  if (pid > 0) ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return text;
}

// Limits the process to one descriptor more than it holds; false when it
// can't.
bool leaveOneSpareDescriptor() {
  // The lowest descriptor free, whatever the process inherited.
  const int spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // open returns the lowest free descriptor, so that number is the one left free.
  if (spare < 0) return false;
  ::close(spare);
  // With both soft and hard limits at spare + 1, new opens may use only descriptors below it, and
  // spare is the only free one; the hard limit keeps the process from raising it again.
  const rlimit limit = {static_cast<rlim_t>(spare) + 1,
                        static_cast<rlim_t>(spare) + 1};
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Tells when the engine is about to open input `index`.
class OpeningWatch : public SilentListener {
 public:
  explicit OpeningWatch(std::size_t index) : index_(index) {}
  // Called for each input about to be opened; only index_ matters. seen_ is set under the lock so
  // a waiter cannot miss it.
  void opening(std::size_t index, const char*) override {
    if (index != index_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    seen_ = true;
    told_.notify_all();
  }
  // Waits until it is told, or `timeout` has passed.
  void wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers a signal that came before the wait and spurious wakeups; on timeout the
    // wait returns anyway.
    told_.wait_for(lock, timeout, [this] { return seen_; });
  }

 private:
  const std::size_t index_;
  std::mutex mutex_;
  std::condition_variable told_;
  bool seen_ = false;
};

TEST_F(BiasRunFiles, ThreadsShortOfDescriptorsReadEveryGenomeFileAsOneDoes) {
  if (testing::kAddressSanitizer) {
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
  }
  const std::vector<Record> genome = makeGenome(51, 2, 9000);
  const std::string firstText = fastaOf({genome[0]});
  // The pipe below holds the whole text, so that writing it never waits.
  ASSERT_LT(firstText.size(), 60000u);
  const std::string a = dir_.write("a.fa", firstText);
  const std::string b = dir_.write("b.fa", fastaOf({genome[1]}));
  const std::string sample = dir_.write(
      "frags.tsv", fragmentsText(genome, simulate(genome, 3000, 53,
                                                  [](int) { return 1.0; })));
  // Runs the bias on the given number of threads, telling listener of each open, and returns the
  // run as text.
  const auto onEngine = [&sample](unsigned threads,
                                  const std::vector<std::string>& genomes,
                                  SurveyListener& listener) {
    BiasRun run({sample}, genomes, BiasSettings());
    RunEngine engine(threads);
    SilentListener silent;
    runBiasOnEngine(engine, run, listener, silent);
    return describe(run.results());
  };
  // Room for one file at a time: enough for one thread.
  const std::string one = inChild([&] {
    if (!leaveOneSpareDescriptor()) return std::string("no limit");
    SilentListener silent;
    return onEngine(1, {a, b}, silent);
  });
  // "opened 0" would mean a genome file could not be opened.
  EXPECT_EQ(std::string::npos, one.find("opened 0")) << one;
  // With two threads, the first genome file is a named pipe whose text comes
  // only once the second file's thread is about to open that file: the
  // pipe holds the one spare descriptor meanwhile, so that thread must wait
  // for it rather than find its file unopenable.
  const std::string fifo = dir_.path("a.pipe");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  const std::string two = inChild([&] {
    // O_RDWR opens the FIFO without waiting for a reader. It is done before the limit, so the
    // writer holds a descriptor already in use.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    if (writer < 0 || !leaveOneSpareDescriptor()) {
      return std::string("no limit");
    }
    // Watches input 1, b.fa.
    OpeningWatch second(1);
    std::thread feeder([&] {
      // Waits until the engine is about to open b.fa, or for at most 2 s.
      second.wait(std::chrono::milliseconds(2000));
      // Time for that thread to try its open.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // The whole text goes in one write, which the pipe holds; closing then gives the reader end
      // of file.
      const ssize_t wrote = ::write(writer, firstText.data(), firstText.size());
      static_cast<void>(wrote);
      ::close(writer);
    });
    const std::string got = onEngine(2, {fifo, b}, second);
    feeder.join();
    return got;
  });
  // The same text shows the second thread waited for the descriptor and both files were read as
  // with one thread.
  EXPECT_EQ(one, two);
}

// Removes a genome file as soon as the engine has opened it (it is then told
// as the input being read), so that any open of its path after that fails.
class RemovesOpenedFiles : public SilentListener {
 public:
  // Unlinking removes only the path; the descriptor already open still reads the file.
  void reading(std::size_t, const char* path) override { ::unlink(path); }
};

TEST_F(BiasRunFiles, AGenomeFileIsOpenedOnceAndReadThroughThatDescriptor) {
  // Big enough to be cut in pieces of 64 KiB, whose starts are found.
  const std::string text = testing::genomeLike(43, 800000);
  const std::string gz = dir_.compress("gzip -6 -c -n", text);
  std::string flipped = gz;
  flipped[gz.size() / 3] ^= 0x04;
  std::mt19937 rng(43);
  std::string fragments;
  for (int f = 0; f < 2000; ++f) {
    const std::uint64_t start = rng() % 790000;
    fragments += "chr1\t" + std::to_string(start) + "\t" +
                 std::to_string(start + 150 + rng() % 3) + "\n";
  }
  const std::string sample = dir_.write("f.tsv", fragments);
  struct Row {
    const char* name;
    std::string bytes;
    std::size_t inPieces;
  };
  // InPieces is cut and read in pieces; flipped is in doubt and read whole; 90000 bases compressed
  // are too few to cut; Plain is not gzip.
  const Row rows[] = {
      {"InPieces", gz, 1},
      // The pieces are in doubt: the same descriptor is read whole.
      {"InPiecesInDoubt", flipped, 0},
      {"TooSmallToCut", dir_.compress("gzip -6 -c -n", text.substr(0, 90000)),
       0},
      {"Plain", text, 0},
  };
  GzipPieceSettings pieces;
  pieces.pieceBytes = 64 * 1024;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path =
        dir_.write(std::string(row.name) + ".fa", row.bytes);
    const std::string one = describe(runBias({sample}, {path}, BiasSettings()));
    BiasRun run({sample}, {path}, BiasSettings());
    RunEngine engine(2);
    RemovesOpenedFiles removes;
    SilentListener silent;
    // The return value is how many genome files were read in pieces: 1 for the sound gzip, 0
    // otherwise.
    EXPECT_EQ(row.inPieces,
              runBiasOnEngine(engine, run, removes, silent, pieces));
    struct stat info;
    // stat fails only if the listener removed the path, so equal results show all reading went
    // through the descriptor opened first.
    EXPECT_NE(0, ::stat(path.c_str(), &info)) << "not removed once open";
    EXPECT_EQ(one, describe(run.results()));
  }
}

}  // namespace
}  // namespace gcwindow
