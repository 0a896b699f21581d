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
  // Set when counters (with copies 1) start on a 64-byte boundary and have
  // BAND_PADDING spare counters on each side, always 0, so that a kernel
  // that adds a band of neighbouring levels at once needs no clamping at
  // the histogram's ends (see setUpCounters in scan/KernelTable.h).
  bool padded = false;
  // Padded counters may come in BAND_COPIES copies, `bandStride` counters
  // apart (0 for one copy): the count of windows with v G/C bases is then
  // the sum of counters[v + k * bandStride] for k below BAND_COPIES. The
  // AVX-512 kernel's several-length count takes them a step at a time in
  // turn: consecutive steps nearly always add to the same counters, and
  // each step's additions would otherwise wait for the step before's to be
  // stored.
  std::uint64_t bandStride = 0;
  std::uint64_t* gcBits = nullptr;   // ring of stream words
  std::uint64_t* badBits = nullptr;  // ring of stream words
  std::uint64_t ringMask = 0;        // ring words - 1

  // For the current file.
  std::uint64_t written = 0;  // stream positions written
  std::uint64_t start = 0;    // stream position of the next window to judge
  std::uint64_t lastBad = 0;  // last non-base stream position < start + fragLen
  // The last non-base stream position written (fragLen - 1, the last
  // opening position, until a non-base comes): the windows from a start past
  // it hold bases only.
  std::uint64_t lastBadWritten = 0;
  std::uint64_t gcCount = 0;  // G/C bases in the window at `start`
  bool atLineStart = true;
  bool inHeader = false;
};

// Below this fragLen the kernels that count window by window count into
// HISTOGRAM_COPIES interleaved histograms of their own (at most 1 MiB), added
// into the caller's at the end of each file; above it, straight into the
// caller's.
constexpr std::uint64_t MAX_FRAGLEN_FOR_COPIES = 32767;
constexpr unsigned HISTOGRAM_COPIES = 4;

// The spare counters on each side of padded counters.
constexpr std::uint64_t BAND_PADDING = 64;

// The copies of padded counters that a length judged with others takes in
// turn (see ScanState::bandStride); a power of two.
constexpr unsigned BAND_COPIES = 8;

// The words of a ring of stream positions for windows of up to `fragLen`: it
// holds the window, a stretch of chunks appended before they are judged, the
// chunk being appended and the words read past the end of a window, and its
// size is a power of two.
inline std::uint64_t ringWordsFor(std::uint64_t fragLen) {
  const std::uint64_t needed = (fragLen + STRETCH_BYTES + 192) / 64 + 2;
  std::uint64_t words = 4;
  while (words < needed) words *= 2;
  return words;
}

// Several window scans of different fragment lengths over one stream of
// positions, judged in step, so that the stream is stored and read once for
// all of them: the stream opens with `span` (the longest fragment length)
// virtual positions that are not bases, and the windows of every length that
// start at the same stream position are judged together.
struct MultiScanState {
  // For the run.
  std::uint64_t span = 0;
  std::uint64_t* gcBits = nullptr;   // ring of stream words
  std::uint64_t* badBits = nullptr;  // ring of stream words
  std::uint64_t ringMask = 0;        // ring words - 1
  // One scan per length, `count` of them: fragLen (1 to span), counters,
  // copies and gcHistogram for the run; gcCount and lastBad for the current
  // file, of the windows at `start`. Their own ring fields are not used.
  ScanState* lengths = nullptr;
  unsigned count = 0;

  // For the kernels that judge from them (ScanKernel::prefixBytes), and a
  // span of at most MAX_SPAN_FOR_PREFIX_BYTES; null otherwise: a ring of
  // one byte per stream position, the G/C bases before it modulo 256, so
  // that the levels of 64 windows of any length are one subtraction of two
  // runs of bytes. `prefixMask` + 1 bytes, then 64 more that repeat the
  // first 64, so that 64 bytes can be read from any position.
  unsigned char* prefixBytes = nullptr;
  std::uint64_t prefixMask = 0;

  // For the current file.
  std::uint64_t written = 0;  // stream positions written
  std::uint64_t start = 0;    // stream position of the next windows to judge
  std::uint64_t lastBadWritten = 0;  // as ScanState's, for the span
  // The first stream word whose prefix bytes are not written, or not
  // final (the word was not whole), and the G/C bases before it, modulo
  // 256.
  std::uint64_t prefixWord = 0;
  unsigned char prefixAtWord = 0;
};

// The longest span whose windows are judged from prefix bytes, and the bytes
// of the ring for a span: it holds the positions from the windows being
// judged to the last one written, and its size is a power of two.
constexpr std::uint64_t MAX_SPAN_FOR_PREFIX_BYTES = 1 << 20;
inline std::uint64_t prefixBytesFor(std::uint64_t span) {
  std::uint64_t bytes = 64;
  while (bytes < span + STRETCH_BYTES + 256) bytes *= 2;
  return bytes;
}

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
// And two for several lengths at once:
//   scan<Kernel>Many(state, gc, bad, positions): appends `positions`
//     positions, as scan<Kernel>Bits does, and judges the windows of every
//     length that all lengths can judge together.
//   finish<Kernel>Many(state): judges every window left whose next position
//     has been read; the file ends there.
#define SCAN_MANY_DECLARATIONS(Name)                                        \
  void scan##Name##Many(MultiScanState& state, const std::uint64_t* gc,     \
                        const std::uint64_t* bad, std::uint64_t positions); \
  void finish##Name##Many(MultiScanState& state);
SCAN_MANY_DECLARATIONS(Portable)
SCAN_MANY_DECLARATIONS(Avx2)
SCAN_MANY_DECLARATIONS(Avx512)
SCAN_MANY_DECLARATIONS(Neon)
#undef SCAN_MANY_DECLARATIONS
SCAN_KERNEL_DECLARATIONS(Portable)
SCAN_KERNEL_DECLARATIONS(Avx2)
SCAN_KERNEL_DECLARATIONS(Avx512)
SCAN_KERNEL_DECLARATIONS(Neon)
#undef SCAN_KERNEL_DECLARATIONS

}  // namespace scan
}  // namespace gcwindow

#endif  // GCWINDOW_SCAN_SCANKERNEL_H_
