// The state of a window scan between blocks, shared by the scan kernels, and
// each kernel's entry points. Each kernel (portable, AVX2, AVX-512, NEON) is
// built in its own source file with its own instruction set and gives the same
// counts; KernelTable lists them and WindowScanner runs the one chosen.
// Internal to the scan: nothing outside scan/ includes this.
#ifndef GCWINDOW_SCAN_SCANKERNEL_H_
#define GCWINDOW_SCAN_SCANKERNEL_H_

#include <cstddef>
#include <cstdint>

namespace gcwindow {
namespace scan {

// Positions appended to the streams before their windows are judged (a
// stretch of this many bytes of text); the streams hold them besides a window
// and a chunk.
constexpr std::size_t STRETCH_BYTES = 4096;

// Sequence characters are held as two bit streams, one bit per position: G/C
// and "not a base". Stream positions are the file's sequence positions plus
// fragLen: the stream opens with fragLen virtual positions that are not
// bases, so the window before the text needs no special start and every
// window that reaches before the text is rejected like one holding an N.
struct ScanState {
  // For the run.
  std::uint64_t fragLen = 0;
  std::uint64_t* gcHistogram = nullptr;  // fragLen + 1 counters, the result
  // Counters the kernels increment: the count of windows with v G/C bases is
  // the sum of counters[v * copies + k] for k below `copies` (4 for short
  // fragments, so that neighbouring windows with the same count do not wait
  // on one another; 1 when counters is gcHistogram itself).
  std::uint64_t* counters = nullptr;
  unsigned copies = 1;
  std::uint64_t* gcBits = nullptr;   // ring of stream words
  std::uint64_t* badBits = nullptr;  // ring of stream words
  std::uint64_t ringMask = 0;        // ring words - 1

  // For the current file.
  std::uint64_t written = 0;  // stream positions written
  std::uint64_t start = 0;    // stream position of the next window to judge
  std::uint64_t lastBad = 0;  // last non-base stream position < start + fragLen
  std::uint64_t gcCount = 0;  // G/C bases in the window at `start`
  bool atLineStart = true;
  bool inHeader = false;
};

// Each kernel has three entry points, which take the same state and give the
// same result whatever the kernel:
//   scan<Kernel>Text(state, data, size): scans the next `size` bytes of the
//     current file's FASTA text.
//   scan<Kernel>Bits(state, gc, bad, positions): appends `positions` sequence
//     positions given as the two bit streams, 64 positions to a word, low
//     bit first; bits past `positions` in the last word are ignored.
//   classify<Kernel>Text(atLineStart, data, size, gc, bad, positions):
//     turns FASTA sequence text into the two bit streams, without judging
//     any window: see ScanKernel::classifyText in scan/KernelTable.h.
// The AVX ones need their instruction sets; the NEON one is built only for
// 64-bit ARM.
#define SCAN_KERNEL_DECLARATIONS(Name)                                      \
  void scan##Name##Text(ScanState& state, const unsigned char* data,        \
                        std::size_t size);                                  \
  void scan##Name##Bits(ScanState& state, const std::uint64_t* gc,          \
                        const std::uint64_t* bad, std::uint64_t positions); \
  std::size_t classify##Name##Text(                                         \
      bool& atLineStart, const unsigned char* data, std::size_t size,       \
      std::uint64_t* gc, std::uint64_t* bad, std::uint64_t* positions);
SCAN_KERNEL_DECLARATIONS(Portable)
SCAN_KERNEL_DECLARATIONS(Avx2)
SCAN_KERNEL_DECLARATIONS(Avx512)
SCAN_KERNEL_DECLARATIONS(Neon)
#undef SCAN_KERNEL_DECLARATIONS

}  // namespace scan
}  // namespace gcwindow

#endif  // GCWINDOW_SCAN_SCANKERNEL_H_
