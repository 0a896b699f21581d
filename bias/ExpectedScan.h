// ExpectedScan counts the genome's side of a bias: for each fragment length
// asked, how many windows of that length there are at each G/C count, over
// every record of a GenomePlanes. A window is an interval [s, e) inside one
// record whose every position is a base after masking; unlike the plain
// survey, the window that ends at a record's last position counts, so a
// record of n bases (and no N) has n - l + 1 windows of length l.
//
// Every length of a call is judged by one MultiScanner from the same stored
// planes, so a length costs its judging and nothing more (bench/README.md,
// "GC bias", gives what one more length costs). Calls on disjoint records, or
// on disjoint lengths, are independent units whose ExpectedCounts add up
// with merge(), so a scheduler may run them on any threads.
//
// Memory: the scanner's (see scan/MultiScanner.h: a ring for the longest
// length and, per length, its window state and counters) and 8 bytes per
// (length, G/C count) of the result; with byRecord, 8 bytes per G/C count
// between each record's lowest and highest, per length kept for it. One
// thread per call; the planes are only read.
#ifndef GCWINDOW_BIAS_EXPECTEDSCAN_H_
#define GCWINDOW_BIAS_EXPECTEDSCAN_H_

#include <cstddef>
#include <map>
#include <vector>

#include "bias/GenomePlanes.h"
#include "counts/CountRange.h"
#include "counts/GcHistogram.h"
#include "scan/KernelTable.h"

namespace gcwindow {

// The windows of each length counted so far, over the genome and, when asked,
// per record.
struct ExpectedCounts {
  // Length -> windows by G/C count, over every record counted.
  std::map<int, GcHistogram> windows;
  // With records: record number (of the planes) -> length -> its windows.
  bool byRecord = false;
  std::map<std::size_t, std::map<int, CountRange>> records;

  // Adds `part`'s counts: lengths and records it has that these lack are
  // taken over, the rest added.
  void merge(ExpectedCounts&& part);

  // The windows of `length` over the genome, or null when not counted.
  const GcHistogram* windowsOf(int length) const;
  // Those of record `record`, or null.
  const CountRange* recordWindowsOf(std::size_t record, int length) const;
};

// Which lengths of which records are kept per record: record number ->
// lengths (increasing).
using RecordLengths = std::map<std::size_t, std::vector<int>>;

// Counts the windows of every length of `lengths` (each 1 or more, distinct)
// in the records [first, last) of `planes`, per record too with `byRecord`:
// only the lengths `wanted` names for that record, or every length when
// `wanted` is null. Throws std::bad_alloc.
ExpectedCounts scanExpected(const GenomePlanes& planes, std::size_t first,
                            std::size_t last, const std::vector<int>& lengths,
                            bool byRecord,
                            const ScanKernel& kernel = fastestKernel(),
                            const RecordLengths* wanted = nullptr);

}  // namespace gcwindow

#endif  // GCWINDOW_BIAS_EXPECTEDSCAN_H_
