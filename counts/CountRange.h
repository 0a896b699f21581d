// CountRange holds part of a histogram's counts: of the fragLen + 1 counts of
// one fragment length, the run from the lowest to the highest G/C count that
// has fragments; every count outside it is 0. It is what a breakdown keeps
// for each record, so that a record costs 8 bytes per G/C count it reaches
// rather than per possible count, and nothing when it has no fragments.
//
// A plain value; safe to read from several threads.
#ifndef GCWINDOW_COUNTS_COUNTRANGE_H_
#define GCWINDOW_COUNTS_COUNTRANGE_H_

#include <cstdint>
#include <vector>

#include "counts/GcHistogram.h"

namespace gcwindow {

struct CountRange {
  int fragLen = 0;
  std::uint64_t first = 0;            // the G/C count of counts[0]
  std::vector<std::uint64_t> counts;  // empty when there are no fragments

  // The fragments with `gc` G/C bases; `gc` from 0 to fragLen.
  std::uint64_t operator[](std::uint64_t gc) const {
    return gc >= first && gc - first < counts.size() ? counts[gc - first] : 0;
  }

  // The fragments of every G/C count together.
  std::uint64_t total() const;
};

// The counts of `histogram` from its lowest to its highest non-zero count.
// Reads every count. Throws std::bad_alloc when the copy can't be made.
CountRange countRangeOf(const GcHistogram& histogram);

// Like countRangeOf, and sets the counts it took in `histogram` back to 0,
// leaving it all 0.
CountRange takeCountRange(GcHistogram* histogram);

// Adds the counts of `range` to `histogram`, of the same fragment length.
void addCountRange(const CountRange& range, GcHistogram* histogram);

// Adds the counts of `range` to `sum`, of the same fragment length, whose
// run of counts grows to hold them. Throws std::bad_alloc when it can't.
void addCountRange(const CountRange& range, CountRange* sum);

}  // namespace gcwindow

#endif  // GCWINDOW_COUNTS_COUNTRANGE_H_
