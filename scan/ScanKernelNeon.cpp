// The scan kernel for 64-bit ARM (NEON, which every such CPU has): 16 bytes
// per lookup, classified by nibble tables and gathered into bit masks with
// shift-and-insert steps, and 64 windows counted sixteen levels at a time
// from the bit planes of their levels, with vector population counts. Built
// only for little-endian AArch64.
#include <arm_neon.h>

#include "scan/MultiScanImpl.h"
#include "scan/ScanKernelImpl.h"

namespace gcwindow {
namespace scan {
namespace {

// Byte classes, one flag bit each: the AND of a lookup by the byte's low
// nibble and one by its high nibble, each flag's bytes being a product of
// nibble sets. A, C, G (either case) are high 4 or 6 with low 1, 3 or 7;
// T is high 5 or 7 with low 4; bytes from 0x80 have a high nibble with no
// flags.
constexpr unsigned char FLAG_ACG = 0x80, FLAG_T = 0x40, FLAG_CG = 0x20,
                        FLAG_LF = 0x10, FLAG_GT = 0x08;
constexpr unsigned char kByLowNibble[16] = {
    0,      FLAG_ACG, 0,       FLAG_ACG | FLAG_CG,
    FLAG_T, 0,        0,       FLAG_ACG | FLAG_CG,
    0,      0,        FLAG_LF, 0,
    0,      0,        FLAG_GT, 0};
constexpr unsigned char kByHighNibble[16] = {
    FLAG_LF, 0, 0, FLAG_GT, FLAG_ACG | FLAG_CG, FLAG_T, FLAG_ACG | FLAG_CG,
    FLAG_T};

struct NeonOps : PlaneCount<NeonOps> {
  static ByteMasks classify(const unsigned char* p) {
    // De-interleaved: lane j of register k holds byte 4j + k, the order in
    // which bitmask() gathers the bits.
    const uint8x16x4_t bytes = vld4q_u8(p);
    const uint8x16_t lowTable = vld1q_u8(kByLowNibble);
    const uint8x16_t highTable = vld1q_u8(kByHighNibble);
    uint8x16_t flags[4];
    for (unsigned k = 0; k < 4; ++k) {
      flags[k] = vandq_u8(
          vqtbl1q_u8(lowTable, vandq_u8(bytes.val[k], vdupq_n_u8(0x0f))),
          vqtbl1q_u8(highTable, vshrq_n_u8(bytes.val[k], 4)));
    }
    ByteMasks m;
    m.nl = bitmask(flags, FLAG_LF);
    m.gt = bitmask(flags, FLAG_GT);
    m.gc = bitmask(flags, FLAG_CG);
    m.base = bitmask(flags, FLAG_ACG | FLAG_T);
    return m;
  }

  static void compact(std::uint64_t keep, std::uint64_t& a, std::uint64_t& b) {
    compactRuns(keep, a, b);
  }

  // Each step XORs in a copy shifted by twice as much; AArch64 shifts an
  // operand for free.
  static std::uint64_t prefixXor(std::uint64_t x) {
    for (unsigned shift = 1; shift < 64; shift *= 2) x ^= x << shift;
    return x;
  }

  // Two masks per vector, lane t of vector 2k + h being the windows of
  // level 4k + 2h + t; their bytes' population counts are summed pairwise
  // three times, which leaves the 16 counts in order in one vector.
  static void addSixteen(std::uint64_t* at, const std::uint64_t (&plane)[4],
                         std::uint64_t counted) {
    const uint64x2_t bit0 =
        veorq_u64(vdupq_n_u64(plane[0]),
                  vcombine_u64(vcreate_u64(~0ULL), vcreate_u64(0)));
    const uint64x2_t low[2] = {
        vandq_u64(bit0, vdupq_n_u64(counted & ~plane[1])),
        vandq_u64(bit0, vdupq_n_u64(counted & plane[1]))};
    const std::uint64_t high[4] = {~(plane[2] | plane[3]), plane[2] & ~plane[3],
                                   plane[3] & ~plane[2], plane[2] & plane[3]};
    uint8x16_t bits[8];
    for (unsigned k = 0; k < 4; ++k) {
      const uint64x2_t h = vdupq_n_u64(high[k]);
      for (unsigned t = 0; t < 2; ++t) {
        bits[2 * k + t] = vcntq_u8(vreinterpretq_u8_u64(vandq_u64(low[t], h)));
      }
    }
    uint8x16_t fours[4];
    for (unsigned i = 0; i < 4; ++i) {
      fours[i] = vpaddq_u8(bits[2 * i], bits[2 * i + 1]);
    }
    const uint8x16_t counts =
        vpaddq_u8(vpaddq_u8(fours[0], fours[1]), vpaddq_u8(fours[2], fours[3]));
    const uint16x8_t wide[2] = {vmovl_u8(vget_low_u8(counts)),
                                vmovl_high_u8(counts)};
    for (unsigned i = 0; i < 2; ++i) {
      const uint32x4_t wider[2] = {vmovl_u16(vget_low_u16(wide[i])),
                                   vmovl_high_u16(wide[i])};
      for (unsigned j = 0; j < 2; ++j) {
        std::uint64_t* const slot = at + 8 * i + 4 * j;
        vst1q_u64(slot, vaddw_u32(vld1q_u64(slot), vget_low_u32(wider[j])));
        vst1q_u64(slot + 2, vaddw_high_u32(vld1q_u64(slot + 2), wider[j]));
      }
    }
  }

 private:
  // Bit i of the result: byte i of the chunk has one of `wanted`. The
  // shift-and-insert steps stack bit 7 of the four registers' lanes j into
  // bits 4 to 7 of lane j, and the narrowing shift packs two lanes into a
  // byte: bytes 8m to 8m + 7 of the chunk, in order.
  static std::uint64_t bitmask(const uint8x16_t (&flags)[4],
                               unsigned char wanted) {
    const uint8x16_t w = vdupq_n_u8(wanted);
    const uint8x16_t t0 = vtstq_u8(flags[0], w), t1 = vtstq_u8(flags[1], w);
    const uint8x16_t t2 = vtstq_u8(flags[2], w), t3 = vtstq_u8(flags[3], w);
    const uint8x16_t pairs =
        vsriq_n_u8(vsriq_n_u8(t3, t2, 1), vsriq_n_u8(t1, t0, 1), 2);
    const uint8x16_t both = vsriq_n_u8(pairs, pairs, 4);
    return vget_lane_u64(
        vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(both), 4)), 0);
  }
};

}  // namespace
}  // namespace scan
}  // namespace gcwindow

SCAN_KERNEL_ENTRY_POINTS(Neon, NeonOps)
SCAN_MANY_ENTRY_POINTS(Neon, NeonOps)
