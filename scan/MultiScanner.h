// MultiScanner counts the windows of several fragment lengths along one
// sequence at a time, given as the two bit streams of WindowScanner::scanBits
// (G/C, not a base), into one histogram per length: each length's counts are
// exactly those of a WindowScanner of that length given the same positions.
// The positions are stored once, in one ring, and the windows of every length
// that start at the same position are judged in one step (see MultiScanState
// in scan/ScanKernel.h), so each length costs its judging and no more. With
// one length (besides 0) it is a WindowScanner's scan of bits.
//
// Memory is fixed for the run: one ring for the longest fragment length (and,
// on AVX-512 with a longest length up to 2^20, a ring of a byte per position
// of it, at most 2 MiB), and per length the window state and, for lengths
// below 32768, counters of its own (as WindowScanner; on AVX-512, with the
// ring of bytes, BAND_COPIES copies of them); all made here and reused for
// every file. One thread at a time.
#ifndef GCWINDOW_SCAN_MULTISCANNER_H_
#define GCWINDOW_SCAN_MULTISCANNER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "counts/GcHistogram.h"
#include "scan/KernelTable.h"
#include "scan/ScanKernel.h"
#include "scan/WindowScanner.h"

namespace gcwindow {

class MultiScanner {
 public:
  // Scans with windows of each histogram's fragLen and adds to it; the
  // histograms must outlive the scanner. Uses `kernel`, which this CPU must
  // be able to run. Throws std::bad_alloc when the state can't be allocated.
  explicit MultiScanner(const std::vector<GcHistogram*>& histograms,
                        const ScanKernel& kernel = fastestKernel());
  MultiScanner(const MultiScanner&) = delete;
  MultiScanner& operator=(const MultiScanner&) = delete;

  // Ends the current file, if any: the next position is the first of a file.
  void startFile() { finishFile(); }

  // Appends `positions` positions to the current file, as
  // WindowScanner::scanBits takes them.
  void scanBits(const std::uint64_t* gc, const std::uint64_t* bad,
                std::uint64_t positions);

  // Ends the current file: judges its last windows and brings every
  // histogram up to date. The next position is the first of a file.
  void finishFile();

 private:
  void resetFile();

  const ScanKernel* kernel_;
  scan::MultiScanState state_;
  std::vector<scan::ScanState> lengths_;                  // the lengths above 0
  std::vector<std::unique_ptr<std::uint64_t[]>> copies_;  // setUpCounters
  std::vector<GcHistogram*> zeroLengths_;  // every position is a fragment
  std::unique_ptr<WindowScanner> single_;  // the one length, when only one
  std::unique_ptr<std::uint64_t[]> gcBits_;
  std::unique_ptr<std::uint64_t[]> badBits_;
  std::unique_ptr<unsigned char[]> prefixBytes_;
};

}  // namespace gcwindow

#endif  // GCWINDOW_SCAN_MULTISCANNER_H_
