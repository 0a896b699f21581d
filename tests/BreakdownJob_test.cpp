/*
 * Checks that a BreakdownJob splitting gzip inputs into pieces across threads gives exactly what
 * one thread gives. breakDown runs a job through RunEngine with a ResultText sink and a Recorder.
 * It then gathers the sink's text, the met flags and the region counts into one Outcome string,
 * next to the recorder's events and byte tallies. Five ScanPlans are run over sound, damaged and
 * non-gzip files, first all together on 1, 2 and 3 threads, then each file alone on 1 and 2
 * threads.
 */
#include "engine/BreakdownJob.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/RunEngine.h"
#include "records/RegionSet.h"
#include "tests/RunRecorder.h"
#include "tests/TestFiles.h"

namespace gcwindow {
namespace {

using testing::Recorder;
using testing::TempDir;

// Formats one CountRange as "l<fragLen> from <first>:" followed by its counts; for example,
// fragLen 50, first 0 and counts {3, 4} give "l50 from 0: 3 4".
std::string countsText(const CountRange& counts) {
  std::string out = "l" + std::to_string(counts.fragLen) + " from " +
                    std::to_string(counts.first) + ":";
  for (const std::uint64_t n : counts.counts) out += " " + std::to_string(n);
  return out + "\n";
}

// Writes down every input's results as they are handed over.
class ResultText : public BreakdownSink {
 public:
  explicit ResultText(std::size_t lengths) : lengths_(lengths) {}
  // Text is appended in the order add is called, so two runs only compare equal if inputs are
  // handed over in the same order whatever the thread count.
  void add(std::size_t index, const char* path,
           const RecordScan& scan) override {
    text_ += "input " + std::to_string(index) + " " + path + "\n";
    for (const RecordCounts& record : scan.records()) {
      text_ += ">" + record.name + "\n";
      for (const CountRange& counts : record.byLength) {
        text_ += countsText(counts);
      }
    }
    // Per-file counts are written only for a scan that listed no records, one line for each of the
    // plan's lengths.
    if (!scan.records().empty()) return;
    for (std::size_t l = 0; l < lengths_; ++l) {
      text_ += countsText(scan.fileCounts(l));
    }
  }
  const std::string& text() const { return text_; }

 private:
  // The plan's number of fragment lengths; fileCounts is asked for indices 0 to lengths_ - 1.
  const std::size_t lengths_;
  std::string text_;
};

// Everything a run leaves behind that must not change with the thread count.
struct Outcome {
  std::string results;
  std::string events;
  std::uint64_t inputBytes = 0;
  std::uint64_t textBytes = 0;
  std::size_t inPieces = 0;
};

// argv points into the strings of paths, so paths must outlive the run.
Outcome breakDown(const ScanPlan& plan, const std::vector<std::string>& paths,
                  unsigned threads) {
  std::vector<const char*> argv;
  for (const std::string& path : paths) argv.push_back(path.c_str());
  ResultText sink(plan.fragLens.size());
  GzipPieceSettings pieces;
  pieces.pieceBytes = 256 * 1024;
  BreakdownJob job(plan, fastestKernel(), threads, paths.size(), &sink, pieces);
  RunEngine engine(threads);
  Recorder recorder;
  engine.reserveInputs(paths.size());
  engine.run(job, argv.data(), argv.size(), recorder);
  // Even the damaged inputs must leave the recorder with nothing broken.
  EXPECT_EQ("", recorder.broken());
  Outcome outcome;
  outcome.results = sink.text();
  // One character per flag, 'x' or 'i' when met and '-' when not, so which regions met a record is
  // compared as well.
  for (const bool met : job.excludeMet()) outcome.results += met ? "x" : "-";
  for (const bool met : job.includeMet()) outcome.results += met ? "i" : "-";
  job.regionCounts(
      [&outcome](std::string_view label, const CountRange& counts) {
        outcome.results +=
            "\nregion " + std::string(label) + " " + countsText(counts);
      });
  outcome.events = recorder.events();
  outcome.inputBytes = recorder.inputBytes();
  outcome.textBytes = recorder.textBytes();
  outcome.inPieces = job.filesInPieces();
  return outcome;
}

// keepLabels is called before any feeding when labelled is set; both feed and finish must succeed.
RegionSet regionsOf(const std::string& bed, bool labelled = false) {
  RegionSet regions;
  if (labelled) regions.keepLabels();
  EXPECT_TRUE(regions.feed(bed.data(), bed.size()));
  EXPECT_TRUE(regions.finish());
  return regions;
}

TEST(BreakdownJob, GzipInPiecesGivesWhatOneThreadGives) {
  TempDir dir;
  const std::string text = testing::genomeLike(31, 4000000);
  const std::string gz = dir.compress("gzip -6 -c -n", text);
  // Flipping one bit in the middle damages the compressed data, so decoding fails part way.
  std::string flipped = gz;
  flipped[gz.size() / 2] ^= 0x10;
  // Two sound gzip levels, plain text, CRLF text, a stream cut to two thirds, the flipped stream,
  // a stream with trailing bytes, another genome at level 1, and a bgzip file.
  const std::vector<std::string> paths = {
      dir.write("g6.fa.gz", gz),
      dir.write("g9.fa.gz", dir.compress("gzip -9 -c -n", text)),
      dir.write("plain.fa", text),
      dir.write("crlf.fa.gz",
                dir.compress("gzip -6 -c -n", testing::crlfOf(text))),
      dir.write("cut.fa.gz", gz.substr(0, gz.size() * 2 / 3)),
      dir.write("flipped.fa.gz", flipped),
      dir.write("garbage.fa.gz", gz + "not gzip"),
      dir.write(
          "copies.fa.gz",
          dir.compress("gzip -1 -c -n", testing::genomeLike(32, 2000000, 0))),
      dir.write("bgzf.fa.gz", dir.compress("bgzip -c", text)),
  };
  const RegionSet exclude = regionsOf(
      "chr1\t100000\t200000\nchr2\t0\t1400000\nchr3\t5\t6\n"
      "chrX\t0\t10\n");
  const RegionSet include = regionsOf("chr1\t0\t900000\nchr3\t1\t1000000\n");
  ScanPlan byRecord;
  byRecord.fragLens = {50};
  byRecord.grouping = Grouping::kRecord;
  ScanPlan within;
  within.fragLens = {0, 7, 150};
  within.withinRecords = true;
  ScanPlan excluded;
  excluded.fragLens = {50};
  excluded.exclude = &exclude;
  ScanPlan included;
  included.fragLens = {50, 100};
  included.grouping = Grouping::kRecord;
  included.include = &include;
  included.exclude = &exclude;
  // Regions of two names, overlapping, and one of its own, on records the
  // pieces cut anywhere.
  const RegionSet labelled = regionsOf(
      "chr1\t1000\t700000\ta\nchr2\t5000\t1500000\tb\n"
      "chr1\t600000\t900000\tb\nchr3\t0\t300000\n",
      true);
  ScanPlan byRegion;
  byRegion.fragLens = {50, 7};
  byRegion.grouping = Grouping::kRegion;
  byRegion.include = &labelled;
  byRegion.exclude = &exclude;
  // Record grouping, within-record windows with lengths 0, 7 and 150, exclusion, inclusion with
  // exclusion by record, and labelled regions.
  const ScanPlan* plans[] = {&byRecord, &within, &excluded, &included,
                             &byRegion};
  for (std::size_t p = 0; p < sizeof plans / sizeof plans[0]; ++p) {
    const ScanPlan& plan = *plans[p];
    const Outcome one = breakDown(plan, paths, 1);
    // A single thread never reads a file in pieces.
    EXPECT_EQ(0u, one.inPieces);
    for (const unsigned threads : {2u, 3u}) {
      SCOPED_TRACE("plan " + std::to_string(p) + ", " +
                   std::to_string(threads) + " threads");
      const Outcome got = breakDown(plan, paths, threads);
      // One gzip file at a time is read in pieces.
      EXPECT_GE(got.inPieces, 1u);
      EXPECT_EQ(one.results, got.results);
      EXPECT_EQ(one.events, got.events);
      EXPECT_EQ(one.inputBytes, got.inputBytes);
      EXPECT_EQ(one.textBytes, got.textBytes);
      // Stops at the first failing plan so that one difference is not repeated for every later
      // plan.
      if (::testing::Test::HasFailure()) return;
    }
    // Each alone: the sound files in pieces, the others read whole after
    // their pieces were dropped part way.
    for (std::size_t f = 0; f < paths.size(); ++f) {
      SCOPED_TRACE("plan " + std::to_string(p) + ", " + paths[f]);
      const Outcome alone = breakDown(plan, {paths[f]}, 1);
      const Outcome got = breakDown(plan, {paths[f]}, 2);
      // Only paths 0 and 1 (g6 and g9) are expected to be counted in pieces; every other file
      // expects 0.
      EXPECT_EQ(f < 2 ? 1u : 0u, got.inPieces);
      EXPECT_EQ(alone.results, got.results);
      EXPECT_EQ(alone.events, got.events);
      EXPECT_EQ(alone.inputBytes, got.inputBytes);
      EXPECT_EQ(alone.textBytes, got.textBytes);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace gcwindow
