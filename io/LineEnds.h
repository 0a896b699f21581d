// LineEndProbe tells whether a text has Windows line ends (CR LF) by looking
// at a few of its line ends: at every `period` bytes of the text (offsets 0,
// period, 2 * period, ...) it finds the first line feed within PROBE_BYTES
// and looks at the byte before it. A text fed in blocks cut anywhere, or fed
// in ranges from several points on, each probe point in exactly one of them,
// gets the same answer; the period is the size of the blocks a whole read
// hands out (InputFile::READ_BYTES for plain text, TEXT_BLOCK_BYTES for the
// text of a decoder that makes it, gzip's), so that every way of reading a
// file tells it alike.
//
// A small value; one thread at a time.
#ifndef GCWINDOW_IO_LINEENDS_H_
#define GCWINDOW_IO_LINEENDS_H_

#include <cstddef>
#include <cstdint>

#include "io/Format.h"

namespace gcwindow {

// How often a text of `compression` is probed for CR LF line ends: the size
// of the blocks InputFile hands out for it, as its decoder's row in
// io/TextDecoders says.
std::uint64_t lineEndPeriod(Compression compression);

class LineEndProbe {
 public:
  // How far past a probe point the first line end is looked for: far enough
  // for any line of a FASTA file that is not a whole sequence on one line,
  // short enough to cost nothing beside the scan.
  static constexpr std::size_t PROBE_BYTES = 4096;
  // Probe points at no limit.
  static constexpr std::uint64_t NO_LIMIT = ~std::uint64_t{0};

  // Probes every `period` bytes (PROBE_BYTES or more).
  explicit LineEndProbe(std::uint64_t period);

  // Starts on the text from `offset` on, the byte before it being `before`
  // ('\0' at the text's start), forgetting what it had seen.
  void start(std::uint64_t offset = 0, char before = '\0');

  // Probe points from `end` on are left to another probe; those before it
  // are still looked at to their end.
  void limit(std::uint64_t end) { limit_ = end; }

  // Looks at the next `size` bytes of the text.
  void feed(const char* data, std::size_t size);

  // Whether a probe point already reached has not found its line end, and
  // more text could tell.
  bool pending() const { return !crlf_ && looking_; }

  // The text's offset of the next byte to feed.
  std::uint64_t offset() const { return offset_; }

  // Whether a line end looked at had a CR before it.
  bool crlf() const { return crlf_; }

 private:
  std::uint64_t period_;
  std::uint64_t limit_ = NO_LIMIT;
  std::uint64_t offset_ = 0;
  std::uint64_t windowEnd_ = 0;  // of the probe point being looked at
  char lastByte_ = '\0';
  bool looking_ = false;
  bool crlf_ = false;
};

}  // namespace gcwindow

#endif  // GCWINDOW_IO_LINEENDS_H_
