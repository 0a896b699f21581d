// CrlfProbe tells a text written with Windows line ends (CR LF) from the
// first line end of each block of it, as the text goes by: cheap beside the
// scan, and sure to notice a file whose line ends are CR LF anywhere past its
// first few. A block with no line feed near its start (a sequence on one
// line) is passed over.
//
// A small value; one per input being read, one thread at a time.
#ifndef GCWINDOW_SURVEY_CRLFPROBE_H_
#define GCWINDOW_SURVEY_CRLFPROBE_H_

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace gcwindow {

class CrlfProbe {
 public:
  // How far into a block the first line end is looked for: far enough for
  // any line of a FASTA file that is not a whole sequence on one line.
  static constexpr std::size_t PROBE_BYTES = 4096;

  // Forgets the text seen: the next block starts a text.
  void reset() {
    seen_ = false;
    lastByte_ = '\0';
  }

  // Looks at the next `size` (1 or more) bytes of the text.
  void look(const char* block, std::size_t size) {
    if (!seen_) {
      const void* found = std::memchr(block, '\n', std::min(size, PROBE_BYTES));
      if (found != nullptr) {
        const char* lineFeed = static_cast<const char*>(found);
        seen_ = (lineFeed == block ? lastByte_ : lineFeed[-1]) == '\r';
      }
    }
    lastByte_ = block[size - 1];
  }

  // Whether a line end looked at was CR LF.
  bool seen() const { return seen_; }

 private:
  bool seen_ = false;
  char lastByte_ = '\0';  // of the text seen so far
};

}  // namespace gcwindow

#endif  // GCWINDOW_SURVEY_CRLFPROBE_H_
