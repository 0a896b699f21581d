// The scan kernels built into this binary, in one table: each row names a
// kernel, says whether this CPU can run it, and gives its entry points and
// properties. Rows come in order of preference, so the first row this CPU can
// run is the fastest. Every kernel gives the same counts; the table is what
// WindowScanner, the tests, the fuzz target and the benchmarks iterate.
//
// The table is fixed at build time: the x86-64 kernels on x86-64, the NEON
// one on AArch64, the portable one everywhere. Safe to read from any thread.
#ifndef GCWINDOW_SCAN_KERNELTABLE_H_
#define GCWINDOW_SCAN_KERNELTABLE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "scan/ScanKernel.h"

namespace gcwindow {

struct ScanKernel {
  // "avx512", "avx2", "neon", "portable": the name GCWINDOW_KERNEL and
  // --version use.
  const char* name;
  // Whether this CPU has the instructions the kernel is built with.
  bool (*available)();
  // Scans FASTA text; see scan/ScanKernel.h.
  void (*scanText)(scan::ScanState& state, const unsigned char* data,
                   std::size_t size);
  // Appends sequence positions given as bit streams; see scan/ScanKernel.h.
  void (*scanBits)(scan::ScanState& state, const std::uint64_t* gc,
                   const std::uint64_t* bad, std::uint64_t positions);
  // Turns FASTA sequence text into the two bit streams, one bit per position
  // from bit 0 of `gc` (G or C) and `bad` (not a base), without judging any
  // window, so that text classified once can be masked or fed to several
  // scanners through WindowScanner::scanBits. Line feeds drop out; every
  // other byte is a position. Stops before the first header start (a '>' at
  // a line start; `atLineStart` says whether `data` starts a line, and is
  // updated for the byte after those consumed). Returns the bytes consumed
  // and sets `positions`; `gc` and `bad` need room for `size` bits.
  std::size_t (*classifyText)(bool& atLineStart, const unsigned char* data,
                              std::size_t size, std::uint64_t* gc,
                              std::uint64_t* bad, std::uint64_t* positions);
  // Several fragment lengths at once: appends positions given as bit
  // streams and judges the windows every length can judge in step; and ends
  // the file, judging the rest. See MultiScanState in scan/ScanKernel.h.
  void (*scanMany)(scan::MultiScanState& state, const std::uint64_t* gc,
                   const std::uint64_t* bad, std::uint64_t positions);
  void (*finishMany)(scan::MultiScanState& state);
  // True when the kernel adds all the windows of a G/C level in one step,
  // straight into the histogram; false when it adds them one by one and
  // gains from interleaved copies of the histogram.
  bool countsByLevel;
  // True when scanMany judges the windows of several lengths from a ring of
  // prefix bytes (MultiScanState::prefixBytes) when it is given one.
  bool prefixBytes;
  // True when the kernel counts faster into padded counters
  // (ScanState::padded), which the scanners then make for fragLen up to
  // MAX_FRAGLEN_FOR_COPIES.
  bool paddedCounters;
};

// The kernels of this build, fastest first; kScanKernelCount of them.
extern const ScanKernel kScanKernels[];
extern const std::size_t kScanKernelCount;

// The first kernel of the table that this CPU can run (at worst the portable
// one).
const ScanKernel& fastestKernel();

// The kernel called `name`, or null when this build has none of that name.
// Whether this CPU can run it is the row's available().
const ScanKernel* findKernel(const char* name);

// The kernel a user chose by `name` (the environment's GCWINDOW_KERNEL), or
// the fastest when `name` is null or empty. Returns null when the name is
// unknown or this CPU can't run that kernel, with `why` set to the words
// that follow the name in the refusal (" names no scan kernel: the kernels
// are ..." or ": this CPU can't run the ... kernel").
const ScanKernel* chooseKernel(const char* name, std::string* why);

// Points state.counters (and sets copies, padded and bandStride) at the
// counters `kernel` adds into for a scan of state.fragLen into
// state.gcHistogram: counters of its own, made in `storage`, for fragLen up
// to MAX_FRAGLEN_FOR_COPIES (four interleaved histograms for a kernel that
// adds window by window, `bandCopies` padded histograms for one that takes
// padded counters); otherwise gcHistogram itself, and `storage` is left
// empty. bandCopies is 1 or BAND_COPIES.
void setUpCounters(const ScanKernel& kernel, scan::ScanState& state,
                   std::unique_ptr<std::uint64_t[]>& storage,
                   unsigned bandCopies = 1);

// Adds counters of a scan's own (see setUpCounters) into its gcHistogram and
// clears them.
void foldCounters(scan::ScanState& state);

}  // namespace gcwindow

#endif  // GCWINDOW_SCAN_KERNELTABLE_H_
