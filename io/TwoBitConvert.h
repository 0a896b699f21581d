// The turning of a 2bit file's packed bases into the G/C bit stream the
// window scan takes: four bases a byte, the first in its top two bits, into
// 64 positions a word, the first in the lowest bit. A base's 2-bit code is
// T 00, C 01, A 10, G 11, so its G/C bit is the low bit of its code.
//
// Each converter below gives the same words; the table lists them, fastest
// first, with whether this CPU can run each, so that the tests can run every
// one the CPU has. Safe to call from any thread.
#ifndef GCWINDOW_IO_TWOBITCONVERT_H_
#define GCWINDOW_IO_TWOBITCONVERT_H_

#include <cstddef>
#include <cstdint>

namespace gcwindow {

struct TwoBitConverter {
  const char* name;  // "avx512", "avx2", "portable"
  bool (*available)();
  // Turns `bytes` packed bytes (a multiple of 16) into bytes / 16 G/C words.
  void (*convert)(const unsigned char* packed, std::size_t bytes,
                  std::uint64_t* gc);
};

extern const TwoBitConverter kTwoBitConverters[];
extern const std::size_t kTwoBitConverterCount;

// The first converter of the table that this CPU can run.
const TwoBitConverter& fastestTwoBitConverter();

}  // namespace gcwindow

#endif  // GCWINDOW_IO_TWOBITCONVERT_H_
