// ReferenceScanner is the plain, obviously right window scan: one byte at a
// time, a ring of the last fragLen G/C flags and a running count. It counts
// exactly what WindowScanner counts (see there), only slower, and serves as
// the reference that the fast kernels are checked against.
#ifndef GCWINDOW_SCAN_REFERENCESCANNER_H_
#define GCWINDOW_SCAN_REFERENCESCANNER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "counts/GcHistogram.h"

namespace gcwindow {

class ReferenceScanner {
 public:
  // Scans with windows of histogram->fragLen() characters and adds to
  // `histogram`, which must outlive the scanner. Throws std::bad_alloc when
  // the window state can't be allocated.
  explicit ReferenceScanner(GcHistogram* histogram);
  ReferenceScanner(const ReferenceScanner&) = delete;
  ReferenceScanner& operator=(const ReferenceScanner&) = delete;

  // Forgets the previous file: the next byte scanned is the first of a file.
  void startFile();

  // Scans the next `size` bytes of the current file. A file may be split
  // into blocks anywhere, even inside a line; the counts do not depend on it.
  void scanBlock(const char* data, std::size_t size);

 private:
  void scanSequence(const unsigned char* p, std::size_t n);

  const int fragLen_;
  std::uint64_t* const gcHistogram_;
  // G/C flags of the last fragLen sequence characters, as a ring.
  std::unique_ptr<unsigned char[]> ring_;

  // Per-file state.
  std::uint64_t seqLen_ = 0;     // sequence characters read so far
  std::uint64_t cleanFrom_ = 0;  // position after the last non-base character
  std::uint64_t gcCount_ = 0;    // G/C among the last fragLen characters
  std::size_t ringPos_ = 0;      // ring slot of the oldest character
  bool atLineStart_ = true;
  bool inHeader_ = false;
};

}  // namespace gcwindow

#endif  // GCWINDOW_SCAN_REFERENCESCANNER_H_
