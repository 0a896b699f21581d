// The scan kernel for any CPU: bytes are classified eight at a time in
// 64-bit words, and positions are packed run by run.
#include "scan/ScanKernelImpl.h"

namespace gcwindow {
namespace scan {
namespace {

constexpr std::uint64_t ONES = 0x0101010101010101ULL;
constexpr std::uint64_t LOW7 = 0x7f7f7f7f7f7f7f7fULL;
constexpr std::uint64_t HIGH = 0x8080808080808080ULL;

// Bit 7 of each byte of the result is set where that byte of `w` is `c`.
inline std::uint64_t bytesEqual(std::uint64_t w, unsigned char c) {
  const std::uint64_t t = w ^ (ONES * c);
  // (t & LOW7) + LOW7 sets bit 7 of a byte exactly when its low seven bits
  // are not all 0, and never carries into the next byte.
  return ~(((t & LOW7) + LOW7) | t) & HIGH;
}

// Gathers bit 7 of each of the eight bytes into the eight low bits.
inline std::uint64_t packHighBits(std::uint64_t m) {
  return ((m >> 7) * 0x0102040810204080ULL) >> 56;
}

struct PortableOps : TableCount {
  static ByteMasks classify(const unsigned char* p) {
    ByteMasks m = {0, 0, 0, 0};
    for (unsigned i = 0; i < 8; ++i) {
      std::uint64_t w;
      std::memcpy(&w, p + 8 * i, 8);
      if (isBigEndian()) w = __builtin_bswap64(w);
      // Setting bit 5 folds upper case onto lower case; only the letter's
      // two cases fold onto it.
      const std::uint64_t y = w | (ONES * 0x20);
      const std::uint64_t gc = bytesEqual(y, 'c') | bytesEqual(y, 'g');
      const std::uint64_t base = gc | bytesEqual(y, 'a') | bytesEqual(y, 't');
      m.nl |= packHighBits(bytesEqual(w, '\n')) << (8 * i);
      m.gt |= packHighBits(bytesEqual(w, '>')) << (8 * i);
      m.gc |= packHighBits(gc) << (8 * i);
      m.base |= packHighBits(base) << (8 * i);
    }
    return m;
  }

  static void compact(std::uint64_t keep, std::uint64_t& a, std::uint64_t& b) {
    compactRuns(keep, a, b);
  }

 private:
  // Byte 0 of a word must be the first byte of the text.
  static constexpr bool isBigEndian() {
    return __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
  }
};

}  // namespace
}  // namespace scan
}  // namespace gcwindow

SCAN_KERNEL_ENTRY_POINTS(Portable, PortableOps)
