// Merge adds up reports written by gcwindow into the histogram of one run
// over all the files they came from: the distribution of several runs is
// the sum of theirs. Each report is read through InputFile (a file, or
// standard input for "-"; plain or gzip) and its text fed to ReportParser,
// which takes nothing but a whole report.
//
// Any report that can't be added refuses the whole merge: a sum that left
// one out would be a wrong answer, not a partial one.
//
// Memory: the input buffers, the sum and the histogram of the report being
// read, whatever the number of reports. One thread.
#ifndef GCWINDOW_CLI_MERGE_H_
#define GCWINDOW_CLI_MERGE_H_

#include <cstddef>
#include <cstdio>
#include <optional>

#include "report/GcHistogram.h"

namespace gcwindow {

// Reads the `count` reports named by `paths` ("-" is standard input) in
// order and returns the sum of their counts, with filesRead set to `count`.
// Returns nothing after one line on `err` when a report can't be opened or
// read to its end, is not a report, has a fragment length other than the
// first report's, or would take a count past 2^64 - 1. `count` is 1 or more.
std::optional<GcHistogram> mergeReports(char* const* paths, std::size_t count,
                                        std::FILE* err);

}  // namespace gcwindow

#endif  // GCWINDOW_CLI_MERGE_H_
