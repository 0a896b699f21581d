// The state of a window scan between blocks, shared by the scan kernels. Each
// kernel (portable, AVX2, AVX-512) is built in its own source file with its
// own instruction set and gives the same counts; WindowScanner picks one at
// run time. Internal to the survey: nothing outside survey/ includes this.
#ifndef GCWINDOW_SURVEY_SCANKERNEL_H_
#define GCWINDOW_SURVEY_SCANKERNEL_H_

#include <cstddef>
#include <cstdint>

namespace gcwindow {
namespace scan {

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

// Scans `size` bytes of the current file. The three kernels take the same
// state and give the same result; the AVX ones need their instruction sets.
void scanPortable(ScanState& state, const unsigned char* data,
                  std::size_t size);
void scanAvx2(ScanState& state, const unsigned char* data, std::size_t size);
void scanAvx512(ScanState& state, const unsigned char* data, std::size_t size);

}  // namespace scan
}  // namespace gcwindow

#endif  // GCWINDOW_SURVEY_SCANKERNEL_H_
