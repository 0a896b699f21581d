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
// Memory is fixed for the run: a read buffer and fragLen bytes of window
// state, made here and reused for every file, whatever the line lengths or
// file sizes. One thread at a time.
#ifndef GCWINDOW_SURVEY_WINDOWSCANNER_H_
#define GCWINDOW_SURVEY_WINDOWSCANNER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace gcwindow {

class WindowScanner {
 public:
  // Bytes asked of the stream per read by scanFile.
  static constexpr std::size_t READ_BLOCK_BYTES = 256 * 1024;

  // Scans with windows of `fragLen` characters (0 or more) and adds to
  // `gcHistogram`, which must hold fragLen + 1 counters and outlive the
  // scanner. Throws std::bad_alloc when the window state can't be allocated.
  WindowScanner(int fragLen, std::uint64_t* gcHistogram);
  WindowScanner(const WindowScanner&) = delete;
  WindowScanner& operator=(const WindowScanner&) = delete;

  // Forgets the previous file: the next byte scanned is the first of a file.
  void startFile();

  // Scans the next `size` bytes of the current file. A file may be split
  // into blocks anywhere, even inside a line; the counts do not depend on it.
  void scanBlock(const char* data, std::size_t size);

  // Starts a file and scans `in` to its end. Returns 0, or the errno of a
  // read error, which ends the file; what was read before it still counts.
  // Leaves `in` open; the caller closes it.
  int scanFile(std::FILE* in);

  // Number of sequence characters of the current file scanned so far.
  std::uint64_t seqLen() const { return seqLen_; }

 private:
  void scanSequence(const unsigned char* p, std::size_t n);

  const int fragLen_;
  std::uint64_t* const gcHistogram_;
  // G/C flags of the last fragLen sequence characters, as a ring.
  std::unique_ptr<unsigned char[]> ring_;
  std::unique_ptr<char[]> readBuf_;

  // Per-file state.
  std::uint64_t seqLen_ = 0;     // sequence characters read so far
  std::uint64_t cleanFrom_ = 0;  // position after the last non-base character
  std::uint64_t gcCount_ = 0;    // G/C among the last fragLen characters
  std::size_t ringPos_ = 0;      // ring slot of the oldest character
  bool atLineStart_ = true;
  bool inHeader_ = false;
};

}  // namespace gcwindow

#endif  // GCWINDOW_SURVEY_WINDOWSCANNER_H_
