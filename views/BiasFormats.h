// BiasFormats writes a sample's bias in the layouts other tools read:
//
// - Picard's GC bias metrics, as MultiQC's Picard section reads them: a
//   detail file (one row per GC percent 0 to 100) and a summary file (one
//   row), each a metrics file with its "## METRICS CLASS" line. In the
//   detail rows WINDOWS holds the expected fragments (rounded), READ_STARTS
//   the observed ones, NORMALIZED_COVERAGE the ratio (0 where nothing is
//   expected) and ERROR_BAR_WIDTH half the width of its 95% interval;
//   MEAN_BASE_QUALITY is 0 (not measured). In the summary WINDOW_SIZE is the
//   median fragment length, TOTAL_CLUSTERS the fragments read,
//   ALIGNED_READS those counted, AT_DROPOUT and GC_DROPOUT ours (see
//   counts/BiasBins.h), and GC_NC_a_b the observed over the expected
//   fragments of percents a to b.
// - the frequency file deepTools' correctGCBias takes: for one fragment
//   length L, a row per G/C count 0 to L of three numbers separated by
//   blanks: observed fragments, expected fragments, and their ratio (0 where
//   nothing is expected, so that no read is weighted by a made-up 1).
//
// Memory: none beyond the rows given. The caller checks `out` for write
// errors; safe from any thread.
#ifndef GCWINDOW_VIEWS_BIASFORMATS_H_
#define GCWINDOW_VIEWS_BIASFORMATS_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bias/BiasRun.h"
#include "counts/BiasBins.h"

namespace gcwindow {

// The detail metrics of `summary`'s bins; `keptDuplicates` sets READS_USED
// (ALL, or UNIQUE when duplicates were skipped).
void writePicardDetail(std::FILE* out, const SampleSummary& summary,
                       bool keptDuplicates);

// The summary metrics of `summary`.
void writePicardSummary(std::FILE* out, const SampleSummary& summary,
                        bool keptDuplicates);

// The rows of deepTools' frequency file for fragment length `length` (1 or
// more): for each G/C count g' from 0 to length, the fragments (observed)
// and expected fragments whose GC fraction g / l rounds to g' / length,
// halves up, in integer arithmetic; with every fragment of that length, the
// counts of that length exactly.
void deeptoolsRows(const SampleResult& sample, const ExpectedCounts& expected,
                   int length, std::vector<std::uint64_t>* observed,
                   std::vector<double>* expectedRows);

// The frequency rows: observed[g] and expected[g] for g from 0 to L, both of
// L + 1 values.
void writeDeeptoolsFrequencies(std::FILE* out,
                               const std::vector<std::uint64_t>& observed,
                               const std::vector<double>& expected);

}  // namespace gcwindow

#endif  // GCWINDOW_VIEWS_BIASFORMATS_H_
