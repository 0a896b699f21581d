// cutBits copies a stretch of a bit stream (the G/C or not-a-base bits of
// scan/WindowScanner.h's scanBits, a position a bit, lowest bit first) to the
// start of another, so that a part of a record (a region) can be scanned as
// a text of its own.
//
// No memory of its own; safe from any thread.
#ifndef GCWINDOW_SCAN_BITCUT_H_
#define GCWINDOW_SCAN_BITCUT_H_

#include <cstdint>

namespace gcwindow {

// Copies the `count` positions of `from` that start at position `offset`
// to `to`, from its bit 0, and clears the bits past them in its last word.
// `to` holds (count + 63) / 64 words; `from` is read no further than the
// word holding position offset + count - 1.
inline void cutBits(const std::uint64_t* from, std::uint64_t offset,
                    std::uint64_t count, std::uint64_t* to) {
  if (count == 0) return;
  const std::uint64_t words = (count + 63) / 64;
  const std::uint64_t first = offset / 64;
  const unsigned shift = static_cast<unsigned>(offset % 64);
  const std::uint64_t endWord = (offset + count + 63) / 64;  // past the last
  for (std::uint64_t w = 0; w < words; ++w) {
    std::uint64_t word = from[first + w] >> shift;
    if (shift != 0 && first + w + 1 < endWord) {
      word |= from[first + w + 1] << (64 - shift);
    }
    to[w] = word;
  }
  if (count % 64 != 0) to[words - 1] &= (std::uint64_t{1} << (count % 64)) - 1;
}

}  // namespace gcwindow

#endif  // GCWINDOW_SCAN_BITCUT_H_
