// gcwindow's survey as a library: the GC distribution of the windows of a
// FASTA file, or of FASTA text in memory, counted exactly as the gcwindow
// tool counts them (see scan/WindowScanner.h for what a window is and which
// count), into a GcHistogram. Files may be plain or gzip FASTA, or 2bit
// (see io/InputFile.h); a 2bit file counts as the FASTA text it stands for.
//
//   gcwindow::GcHistogram histogram(50);
//   gcwindow::FileOutcome outcome = gcwindow::surveyFile("chr1.fa.gz",
//                                                        &histogram);
//   if (outcome.opened && outcome.fault == gcwindow::InputFault::kNone) ...
//   gcwindow::writeReport(stdout, histogram);
//
// Installed in the CMake package as gcwindow::survey.
#ifndef GCWINDOW_SURVEY_SURVEY_H_
#define GCWINDOW_SURVEY_SURVEY_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "counts/GcHistogram.h"
#include "io/FileOutcome.h"
#include "io/InputFile.h"
#include "io/LineEnds.h"
#include "scan/KernelTable.h"
#include "scan/WindowScanner.h"

namespace gcwindow {

// FileScan scans files one at a time into one histogram, step by step, so
// that a caller can show progress between blocks. Memory is fixed: the input
// buffers and the scanner's state, made here and reused for every file. One
// thread at a time.
class FileScan {
 public:
  // Adds to `histogram`, which must outlive this object, with `kernel`.
  // Throws std::bad_alloc when the buffers can't be allocated.
  explicit FileScan(GcHistogram* histogram,
                    const ScanKernel& kernel = fastestKernel());
  FileScan(const FileScan&) = delete;
  FileScan& operator=(const FileScan&) = delete;

  // Starts the file `path`. Returns false, with errno set, when it can't be
  // opened.
  bool open(const char* path);

  // Starts an input read from `source`, which must stay readable until
  // finish().
  void open(ByteSource source);

  // Scans the next block of the input's text, or of a 2bit input's
  // positions. Returns false once the input has ended.
  bool step();

  // Ends the input: closes it, brings the histogram up to date and counts
  // the file in its filesRead. Returns how the reading went.
  FileOutcome finish();

  // The input being read: its size, bytes consumed so far, format.
  const InputFile& input() const { return input_; }
  InputFile& input() { return input_; }

  // Whether gzip inputs opened from now on are inflated on a second thread
  // (the default) or on the caller's.
  void setDecompressionThread(bool on) { input_.setDecompressionThread(on); }

  // Bytes of text scanned so far in the current input (decompressed bytes,
  // for gzip; bases, for 2bit).
  std::uint64_t textBytes() const { return textBytes_; }

  // The scanner, which adds to the histogram; others may feed it text of
  // their own between inputs (ranges, text decoded elsewhere).
  WindowScanner& scanner() { return scanner_; }

 private:
  void start();
  bool stepTwoBit();

  GcHistogram* histogram_;
  InputFile input_;
  WindowScanner scanner_;
  std::uint64_t textBytes_ = 0;
  LineEndProbe lineEnds_{lineEndPeriod(Compression::kNone)};
};

// Adds the windows of the file at `path` to `histogram`. Throws
// std::bad_alloc when the buffers can't be allocated.
FileOutcome surveyFile(const char* path, GcHistogram* histogram);

// The histogram of the FASTA text of `size` bytes at `data`, scanned as one
// file with windows of `fragLen` (0 to INT_MAX). Throws std::bad_alloc when
// the histogram or the buffers can't be allocated.
GcHistogram surveyText(const void* data, std::size_t size, int fragLen);

}  // namespace gcwindow

#endif  // GCWINDOW_SURVEY_SURVEY_H_
