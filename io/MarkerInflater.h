// MarkerInflater inflates deflate data from a block start in the middle of a
// stream, whose 32 KiB window (the text before it) is unknown. A
// back-reference that reaches into that window gives a marker, a symbol
// that says which byte of the window it stands for, and a copy of a marker
// is that marker again. Once the last 32 KiB of output hold no marker, the
// window at that point is fully known; the inflater goes on to the end of
// that block and stops there, at a block boundary with a clean window, from
// which a fast inflater can go on alone (see GzipPieces).
//
// Symbols are 16 bits: 0-255 a byte of text, FIRST_MARKER + i byte i of the
// unknown window (i = WINDOW_BYTES - 1 the byte just before the start).
// Input comes in spans of the compressed bytes, each starting anywhere at
// or before the next unread byte; inflate() asks for the next span when
// fewer than NEED_BYTES remain, so that each header and symbol is read from
// one span.
//
// Bounded: it gives up once more text than Limits::maxText has come out
// without a clean window. With Limits::textOnly a literal byte that is not
// text (tab, line feed, carriage return, space to '~') ends it too: a start
// found in a text file's stream that inflates to other bytes was a false
// one.
//
// Memory: a ring of 64 Ki symbols and two decoding tables of 32 Ki entries,
// 256 KiB in all, made at construction. One thread at a time.
#ifndef GCWINDOW_IO_MARKERINFLATER_H_
#define GCWINDOW_IO_MARKERINFLATER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace gcwindow {

class MarkerInflater {
 public:
  static constexpr std::size_t WINDOW_BYTES = 32768;
  static constexpr std::uint16_t FIRST_MARKER = 256;
  // Bytes after the next unread one that a span must hold, unless it ends
  // the input, for inflate() to read on.
  static constexpr std::size_t NEED_BYTES = 1024;

  struct Limits {
    // Output symbols at most before the window is clean.
    std::uint64_t maxText = std::uint64_t{8} << 20;
    // Literal bytes must be text.
    bool textOnly = true;
    // Stop at every block boundary, clean or not (kBoundary), to list them.
    bool everyBoundary = false;
  };

  enum class Status {
    kClean,      // at a block boundary, the window before it known
    kBoundary,   // at a block boundary, the window not yet known
    kNeedInput,  // give the span from bytesNeeded() on
    kInvalid,    // not a valid deflate stream from the start given
    kNotText,    // a literal byte that is not text (Limits::textOnly)
    kFinal,      // the final block ended before the window was known
    kTooLong,    // Limits::maxText passed before the window was known
    kTruncated,  // the input ended inside a block
  };

  // Throws std::bad_alloc when the ring or the tables can't be allocated.
  MarkerInflater();
  MarkerInflater(const MarkerInflater&) = delete;
  MarkerInflater& operator=(const MarkerInflater&) = delete;
  ~MarkerInflater();

  // Starts at bit `bit` of the compressed bytes (counted from their first
  // byte), a block's first bit, with an unknown window.
  void start(std::uint64_t bit, const Limits& limits);

  // Inflates from the span of `size` bytes whose first byte is byte
  // `firstByte` of the compressed bytes (at or before the next unread one);
  // `last` when the span ends the input. Returns at a boundary (kClean, or
  // kBoundary with everyBoundary), when it needs the next span, or at the
  // end; after kClean or kBoundary it may be called again to go on.
  Status inflate(const unsigned char* data, std::uint64_t firstByte,
                 std::size_t size, bool last);

  // The next bit to read: after kClean or kBoundary, the boundary's bit.
  std::uint64_t bit() const { return bit_; }
  // The first byte the next span must hold.
  std::uint64_t bytesNeeded() const { return bit_ >> 3; }
  // Symbols output so far.
  std::uint64_t textLength() const { return out_; }
  // Whether the last WINDOW_BYTES symbols output are all text bytes.
  bool clean() const {
    return out_ >= WINDOW_BYTES && out_ - lastMarker_ >= WINDOW_BYTES;
  }
  // Copies the last WINDOW_BYTES symbols output into `window` as bytes;
  // only when clean().
  void window(unsigned char* window) const;

  // Every symbol output from now on is appended to `symbols` (null stops
  // it): for tests.
  void record(std::vector<std::uint16_t>* symbols) { record_ = symbols; }

 private:
  bool readHeader(const unsigned char* data, std::size_t size,
                  std::uint64_t base, Status* status);
  void emit(std::uint16_t symbol);

  Limits limits_;
  std::unique_ptr<std::uint16_t[]> ring_;
  std::unique_ptr<std::uint16_t[]> litTable_;
  std::unique_ptr<std::uint16_t[]> distTable_;
  unsigned litBits_ = 0;
  unsigned distBits_ = 0;
  std::uint64_t bit_ = 0;
  std::uint64_t out_ = 0;
  std::uint64_t lastMarker_ = 0;  // one past the last marker output
  enum class Block { kNone, kStored, kCoded };
  Block block_ = Block::kNone;
  bool final_ = false;
  std::uint32_t storedLeft_ = 0;
  std::vector<std::uint16_t>* record_ = nullptr;
};

}  // namespace gcwindow

#endif  // GCWINDOW_IO_MARKERINFLATER_H_
