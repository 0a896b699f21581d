// ReportMerge adds up reports written by gcwindow into the histogram of one
// run over all the files they came from: the distribution of several runs is
// the sum of theirs. Each report is read through InputFile (a file, or
// standard input for "-"; plain or gzip) and its text fed to ReportParser,
// which takes nothing but a whole report.
//
// Any report that can't be added refuses the whole merge: a sum that left
// one out would be a wrong answer, not a partial one.
//
// Memory: the input buffers, the sum and the histogram of the report being
// read, whatever the number of reports. One thread.
#ifndef GCWINDOW_RUNS_REPORTMERGE_H_
#define GCWINDOW_RUNS_REPORTMERGE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "counts/GcHistogram.h"

namespace gcwindow {

// Why a merge was refused.
struct MergeProblem {
  enum class Kind {
    kNone,
    kOpen,         // the report could not be opened: `error` says why
    kRead,         // it could not be read or decompressed: `text` says why
    kNotAReport,   // `line` of it is not a report's: `text` says how
    kLengths,      // its fragment length `length` is not the first's
    kOverflow,     // the fragments with `gc` G/C bases overflow a count
    kOutOfMemory,  // the merge needs more memory than is available
  };
  Kind kind = Kind::kNone;
  std::size_t report = 0;  // which report, 0 for the first
  int error = 0;
  std::string text;
  std::uint64_t line = 0;
  int firstLength = 0;
  int length = 0;
  std::size_t gc = 0;
};

// Reads the `count` reports named by `paths` in order and returns the sum of
// their counts, with filesRead set to the number of reports read. "-" is
// standard input, which may hold several reports one after another (cat
// a.tsv b.tsv), each a report of its own.
// Returns nothing, with `*problem` saying why, when a report can't be opened
// or read to its end, is not a report, has a fragment length other than the
// first report's, or would take a count past 2^64 - 1. `count` is 1 or more.
std::optional<GcHistogram> mergeReports(const char* const* paths,
                                        std::size_t count,
                                        MergeProblem* problem);

}  // namespace gcwindow

#endif  // GCWINDOW_RUNS_REPORTMERGE_H_
