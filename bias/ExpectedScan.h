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
// The windows may also be kept per group: per record, or per label of a
// labelled region set (records/RegionSet.h), whose windows are those wholly
// inside one of the label's regions, each region scanned as a record of its
// own.
//
// Memory: the scanner's (see scan/MultiScanner.h: a ring for the longest
// length and, per length, its window state and counters; kept per region,
// a second one) and 8 bytes per (length, G/C count) of the result; per
// group, 8 bytes per G/C count between the group's lowest and highest, per
// length kept for it. One thread per call; the planes are only read.
#ifndef GCWINDOW_BIAS_EXPECTEDSCAN_H_
#define GCWINDOW_BIAS_EXPECTEDSCAN_H_

#include <cstddef>
#include <functional>
#include <map>
#include <vector>

#include "bias/GenomePlanes.h"
#include "counts/CountRange.h"
#include "counts/GcHistogram.h"
#include "counts/Grouping.h"
#include "records/RegionSet.h"
#include "scan/KernelTable.h"

namespace gcwindow {

// The windows of each length counted so far, over the genome and, when asked,
// per group.
struct ExpectedCounts {
  // Length -> windows by G/C count, over every record counted.
  std::map<int, GcHistogram> windows;
  // Kept per group: group number (a record of the planes, or a label) ->
  // length -> its windows.
  bool byGroup = false;
  std::map<std::size_t, std::map<int, CountRange>> groups;

  // Adds `part`'s counts: lengths and groups it has that these lack are
  // taken over, the rest added.
  void merge(ExpectedCounts&& part);

  // The windows of `length` over the genome, or null when not counted.
  const GcHistogram* windowsOf(int length) const;
  // Those of group `group`, or null.
  const CountRange* groupWindowsOf(std::size_t group, int length) const;
};

// Which lengths of which groups are kept per group: group number -> lengths
// (increasing).
using GroupLengths = std::map<std::size_t, std::vector<int>>;

// What the windows are kept by besides the genome's.
struct ExpectedGroups {
  // kTotal: the genome's alone; kRecord: per record of the planes; kRegion:
  // per label of the regions that `regionsOf` gives each record.
  Grouping grouping = Grouping::kTotal;
  // kRegion: record number -> its labelled regions (sorted by start), or
  // null for none.
  std::function<const std::vector<LabelledInterval>*(std::size_t record)>
      regionsOf;
  // The lengths kept for each group, or null for every length.
  const GroupLengths* wanted = nullptr;
};

// Counts the windows of every length of `lengths` (each 1 or more, distinct)
// in the records [first, last) of `planes`, and per group as `groups` says:
// only the lengths `groups.wanted` names for the group. Throws
// std::bad_alloc.
ExpectedCounts scanExpected(const GenomePlanes& planes, std::size_t first,
                            std::size_t last, const std::vector<int>& lengths,
                            const ExpectedGroups& groups = ExpectedGroups(),
                            const ScanKernel& kernel = fastestKernel());

}  // namespace gcwindow

#endif  // GCWINDOW_BIAS_EXPECTEDSCAN_H_
