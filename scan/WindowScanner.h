// WindowScanner counts the G/C bases of every window of fragLen characters
// along the sequence text of one FASTA file at a time, and adds each window
// made only of A, C, G and T (either case) to a histogram indexed by its
// number of G/C bases.
//
// A file's sequence text is the concatenation of all its lines that are not
// headers, each without its line feed. A line is a header exactly when its
// first byte is '>'; headers are skipped whole, however long, and reset
// nothing, so the records of one file form one text and windows run across
// record boundaries. Every byte other than A, C, G, T, a, c, g, t and the line
// feed (N, ambiguity codes, '\r', NUL, ...) is a sequence character that keeps
// every window holding it out of the count. A window is counted only once a
// character beyond its end has been read, so the window that ends at a file's
// last character is never counted; windows never span two files.
//
// The scan reads 64 bytes at a time into bit masks and judges 64 windows per
// step; a kernel for the CPU's instruction set (AVX-512, AVX2, NEON or
// portable code, all giving the same counts; see KernelTable) is chosen at run
// time. The scanner reads nothing itself: its callers hand it the text in
// blocks cut anywhere.
// Sequence that arrives as bits rather than text (a decoder that knows each
// position's class) goes in through scanBits, past the text classifier. Memory
// is fixed for the run: a quarter of a byte per fragLen position
// of window state (and a few KiB) and, for fragLen below 32768, counters of
// its own: four interleaved histograms for the portable kernel, which counts
// window by window, and one padded histogram for the AVX-512 kernel; all
// made here and reused for every file. One thread at a time.
#ifndef GCWINDOW_SCAN_WINDOWSCANNER_H_
#define GCWINDOW_SCAN_WINDOWSCANNER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "counts/GcHistogram.h"
#include "scan/KernelTable.h"
#include "scan/ScanKernel.h"

namespace gcwindow {

class WindowScanner {
 public:
  // Scans with windows of histogram->fragLen() characters and adds to
  // `histogram`, which must outlive the scanner, using `kernel` (which this
  // CPU must be able to run). Throws std::bad_alloc when the window state
  // can't be allocated.
  explicit WindowScanner(GcHistogram* histogram,
                         const ScanKernel& kernel = fastestKernel());
  WindowScanner(const WindowScanner&) = delete;
  WindowScanner& operator=(const WindowScanner&) = delete;

  // Ends the previous file, if any: the next byte scanned is the first of a
  // file.
  void startFile();

  // Scans the next `size` bytes of the current file. A file may be split
  // into blocks anywhere, even inside a line; the counts do not depend on it.
  void scanBlock(const char* data, std::size_t size);

  // Appends `positions` sequence positions to the current file, given as two
  // bit streams of 64 positions a word, first position in the lowest bit:
  // `gc` set for a G or C, `bad` set for anything that is not a base. Bits
  // past `positions` in the last word are ignored. Counts exactly as the
  // same positions given as text would.
  void scanBits(const std::uint64_t* gc, const std::uint64_t* bad,
                std::uint64_t positions);

  // The kernel this scanner runs.
  const ScanKernel& kernel() const { return *kernel_; }

  // Brings the histogram up to date with every window judged so far. The
  // histogram is exact after finishFile and startFile.
  void finishFile();

 private:
  scan::ScanState state_;
  const ScanKernel* kernel_;
  std::unique_ptr<std::uint64_t[]> counters_;  // of its own (setUpCounters)
  std::uint64_t flushedStart_ = 0;  // state_.start when counters_ was emptied
  std::unique_ptr<std::uint64_t[]> gcBits_;
  std::unique_ptr<std::uint64_t[]> badBits_;
};

}  // namespace gcwindow

#endif  // GCWINDOW_SCAN_WINDOWSCANNER_H_
