// A request is what a run is asked, as values: the command line parses each
// option once into one, and the Python package builds the same one from
// its keyword arguments. Nothing in a request points back at argv or at a
// Python object; a run reads it and nothing else.
//
// The kinds of run:
//   - SurveyRequest: the windows of genome files counted, into one
//     distribution per fragment length, or kept by file, record or region
//     (a plain count when it asks for one length over every file, else a
//     breakdown);
//   - BiasRequest: the GC bias of samples against genome files, or, with
//     no sample, the genome's windows for the expected table;
//   - MergeRequest: reports added up.
//
// Plain values; safe to read from several threads.
#ifndef GCWINDOW_RUNS_REQUEST_H_
#define GCWINDOW_RUNS_REQUEST_H_

#include <string>
#include <vector>

#include "counts/Grouping.h"
#include "io/SampleReader.h"

namespace gcwindow {

// The BED files a run masks with: every position inside a region of
// `exclude`, and outside all regions of `include`, counts as N; "" for
// none, "-" for standard input.
struct RegionFiles {
  std::string exclude;
  std::string include;

  bool any() const { return !exclude.empty() || !include.empty(); }
};

struct SurveyRequest {
  // The genome files, in order; "-" is standard input.
  std::vector<std::string> paths;
  // The fragment lengths, one or more, each from 0 to INT_MAX, none twice.
  std::vector<int> fragLens;
  // Windows never span two records.
  bool withinRecords = false;
  // What the counts are kept by. kRecord implies withinRecords; kRegion
  // needs `regions.include`, whose names label its regions.
  Grouping grouping = Grouping::kTotal;
  RegionFiles regions;
  // Threads, 1 to MAX_THREADS (engine/RunEngine.h).
  unsigned threads = 1;

  // Whether it is a plain count: one fragment length over every window of
  // every file together.
  bool plain() const {
    return fragLens.size() == 1 && !withinRecords &&
           grouping == Grouping::kTotal && !regions.any();
  }
  // The longest fragment length asked for (0 for none).
  int longest() const;
};

struct BiasRequest {
  // The samples (BAM, CRAM, SAM or fragments files) and the genome files,
  // in order.
  std::vector<std::string> samples;
  std::vector<std::string> genomes;
  // How fragments are made and filtered.
  SampleOptions sample;
  // What each sample's bias is kept by besides the whole genome's: kTotal,
  // kRecord or kRegion (which needs `regions.include`).
  Grouping grouping = Grouping::kTotal;
  RegionFiles regions;
  // An expected table read in place of counting the genome's windows; ""
  // to count them.
  std::string expectedTable;
  // Fragment lengths whose windows are counted besides the samples': the
  // lengths of an expected table to write. Each must be 1 or more.
  std::vector<int> tableLengths;
  unsigned threads = 1;
};

struct MergeRequest {
  // The reports, in order; "-" is standard input, which may hold several.
  std::vector<std::string> reports;
};

}  // namespace gcwindow

#endif  // GCWINDOW_RUNS_REQUEST_H_
