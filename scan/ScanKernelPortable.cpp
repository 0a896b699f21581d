// The scan kernel for any CPU: bytes are classified through tables, one
// lookup per byte, and windows are counted through tables of prefix counts.
// The text is read a byte at a time, so the byte order of the CPU does not
// matter.
#include "scan/MultiScanImpl.h"
#include "scan/ScanKernelImpl.h"

namespace gcwindow {
namespace scan {
namespace {

// kByteClass.of[j][b]: the classes of byte b as the first (j = 0) or second
// (j = 1) byte of a pair, as bit j of four 16-bit fields: line feed, '>', G/C
// and base, from the low field up. A pair's two entries ORed and shifted to
// its place, for the 8 pairs of a run of 16 bytes, give the four masks of the
// run side by side. (A table for each of the 16 places would save the shifts
// but make the binary 30 KB larger, which a run at the edge of its memory
// limit notices.)
struct ByteClassTable {
  std::uint64_t of[2][256];
  constexpr ByteClassTable() : of() {
    for (unsigned b = 0; b < 256; ++b) {
      const unsigned folded = b | 0x20;  // lower case; only letters fold
      const bool gc = folded == 'c' || folded == 'g';
      const bool base = gc || folded == 'a' || folded == 't';
      const std::uint64_t classes =
          (b == '\n' ? 1ULL : 0) | (b == '>' ? 1ULL << 16 : 0) |
          (gc ? 1ULL << 32 : 0) | (base ? 1ULL << 48 : 0);
      for (unsigned j = 0; j < 2; ++j) of[j][b] = classes << j;
    }
  }
};
constexpr ByteClassTable kByteClass;

struct PortableOps : TableCount {
  static ByteMasks classify(const unsigned char* p) {
    std::uint64_t run[4];
    for (unsigned r = 0; r < 4; ++r) {
      std::uint64_t classes = 0;
      for (unsigned j = 0; j < 16; j += 2) {
        const unsigned char* const pair = p + 16 * r + j;
        classes |= (kByteClass.of[0][pair[0]] | kByteClass.of[1][pair[1]]) << j;
      }
      run[r] = classes;
    }
    // Field k of run r becomes bits 16r to 16r + 15 of mask k: a transpose
    // of 16-bit fields, in two rounds.
    const std::uint64_t lowFields = 0x0000ffff0000ffffULL;
    const std::uint64_t pair01[2] = {
        (run[0] & lowFields) | ((run[1] & lowFields) << 16),
        ((run[0] >> 16) & lowFields) | (run[1] & ~lowFields)};
    const std::uint64_t pair23[2] = {
        (run[2] & lowFields) | ((run[3] & lowFields) << 16),
        ((run[2] >> 16) & lowFields) | (run[3] & ~lowFields)};
    const std::uint64_t lowHalf = 0x00000000ffffffffULL;
    ByteMasks m;
    m.nl = (pair01[0] & lowHalf) | (pair23[0] << 32);
    m.gt = (pair01[1] & lowHalf) | (pair23[1] << 32);
    m.gc = (pair01[0] >> 32) | (pair23[0] & ~lowHalf);
    m.base = (pair01[1] >> 32) | (pair23[1] & ~lowHalf);
    return m;
  }

  static void compact(std::uint64_t keep, std::uint64_t& a, std::uint64_t& b) {
    compactRuns(keep, a, b);
  }
};

}  // namespace
}  // namespace scan
}  // namespace gcwindow

SCAN_KERNEL_ENTRY_POINTS(Portable, PortableOps)
SCAN_MANY_ENTRY_POINTS(Portable, PortableOps)
