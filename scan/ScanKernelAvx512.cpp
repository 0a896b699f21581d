// The scan kernel for CPUs with AVX-512 (F, BW, DQ, VPOPCNTDQ) and BMI2: 64
// bytes per compare, straight into bit masks; positions packed with PEXT; and
// 64 windows counted per G/C level rather than one by one. Built with those
// instruction sets; called only when the CPU has them.
#include <immintrin.h>

#include "scan/MultiScanImpl.h"
#include "scan/ScanKernelImpl.h"

namespace gcwindow {
namespace scan {
namespace {

struct Avx512Ops {
  static ByteMasks classify(const unsigned char* p) {
    const __m512i x = _mm512_loadu_si512(p);
    // Setting bit 5 folds upper case onto lower case; only the letter's two
    // cases fold onto it.
    const __m512i y = _mm512_or_si512(x, _mm512_set1_epi8(0x20));
    ByteMasks m;
    m.nl = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\n'));
    m.gt = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('>'));
    m.gc = _mm512_cmpeq_epi8_mask(y, _mm512_set1_epi8('c')) |
           _mm512_cmpeq_epi8_mask(y, _mm512_set1_epi8('g'));
    m.base = m.gc | _mm512_cmpeq_epi8_mask(y, _mm512_set1_epi8('a')) |
             _mm512_cmpeq_epi8_mask(y, _mm512_set1_epi8('t'));
    return m;
  }

  static void compact(std::uint64_t keep, std::uint64_t& a, std::uint64_t& b) {
    a = _pext_u64(a, keep);
    b = _pext_u64(b, keep);
  }

  // Lane i of the result: (G/C entered) - (G/C left) before window i, as a
  // signed byte. Prefix counts within each 8-byte word come from one
  // multiply (no byte of which carries), those before each word from a
  // population count of the bits below it.
  static __m512i walk(std::uint64_t in, std::uint64_t out) {
    const __m512i bytesBelow = _mm512_set1_epi64(0x0101010101010100LL);
    const __m512i one = _mm512_set1_epi8(1);
    const __m512i inWord =
        _mm512_mullo_epi64(_mm512_maskz_mov_epi8(in, one), bytesBelow);
    const __m512i outWord =
        _mm512_mullo_epi64(_mm512_maskz_mov_epi8(out, one), bytesBelow);
    const __m512i wordsBelow = _mm512_set_epi64(
        0x00ffffffffffffffLL, 0x0000ffffffffffffLL, 0x000000ffffffffffLL,
        0x00000000ffffffffLL, 0x0000000000ffffffLL, 0x000000000000ffffLL,
        0x00000000000000ffLL, 0);
    const __m512i before =
        _mm512_sub_epi64(_mm512_popcnt_epi64(_mm512_and_si512(
                             _mm512_set1_epi64(in), wordsBelow)),
                         _mm512_popcnt_epi64(_mm512_and_si512(
                             _mm512_set1_epi64(out), wordsBelow)));
    // Spread the low byte of each word over the word's eight bytes.
    const __m512i lowByte = _mm512_set_epi8(
        8, 8, 8, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8,
        0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0,
        8, 8, 8, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    return _mm512_add_epi8(_mm512_sub_epi8(inWord, outWord),
                           _mm512_shuffle_epi8(before, lowByte));
  }

  // The G/C count moves by at most one from a window to the next, so the 64
  // windows visit a run of neighbouring levels, nearly always within 16 of
  // each other. Those 16 levels are counted together: the four bits of each
  // window's level, as bit planes, give each level's windows as one mask,
  // and a vector population count turns eight masks at a time into counts.
  // The kernel counts straight into the histogram (copies is 1).
  static void count(const ScanState& s, std::uint64_t in, std::uint64_t out,
                    std::uint64_t clean) {
    if (clean == 0) return;
    const std::int64_t v0 = static_cast<std::int64_t>(s.gcCount);
    const std::int64_t top = static_cast<std::int64_t>(s.fragLen);
    std::uint64_t* const h = s.counters;
    if (in == out) {  // every window has the same count
      h[v0] += popcount(clean);
      return;
    }
    const __m512i rel = walk(in, out);
    if (top < 16) {
      countLevels(h, rel, clean, -v0, 0, top);
      return;
    }
    // The 16 levels counted are centred on the middle of the walk's two
    // ends and kept inside the histogram.
    const std::int64_t drift = static_cast<std::int64_t>(popcount(in)) -
                               static_cast<std::int64_t>(popcount(out));
    std::int64_t base = v0 + (drift >> 1) - 8;
    if (base < 0) base = 0;
    if (base > top - 15) base = top - 15;
    const __m512i r =
        _mm512_sub_epi8(rel, _mm512_set1_epi8(static_cast<char>(base - v0)));
    const std::uint64_t outside =
        _mm512_cmpge_epu8_mask(r, _mm512_set1_epi8(16));
    countSixteen(h + base, r, clean & ~outside);
    if ((outside & clean) == 0) return;
    // A rare wide walk: it visits every level between its lowest and
    // highest, so each search stops at the first level no window has.
    std::int64_t high = 16;
    while (high < 64 &&
           _mm512_cmpeq_epi8_mask(
               r, _mm512_set1_epi8(static_cast<char>(high))) != 0) {
      ++high;
    }
    std::int64_t low = -1;
    while (low > -64 && _mm512_cmpeq_epi8_mask(
                            r, _mm512_set1_epi8(static_cast<char>(low))) != 0) {
      --low;
    }
    countLevels(h + base, r, clean, 0, low + 1, -1);
    countLevels(h + base, r, clean, 0, 16, high - 1);
  }

 private:
  // Adds to at[level], for each level from `first` to `last`, the windows
  // of `clean` whose lane of `rel` holds level + offset.
  static void countLevels(std::uint64_t* at, __m512i rel, std::uint64_t clean,
                          std::int64_t offset, std::int64_t first,
                          std::int64_t last) {
    for (std::int64_t level = first; level <= last; ++level) {
      at[level] += popcount(_mm512_mask_cmpeq_epi8_mask(
          clean, rel, _mm512_set1_epi8(static_cast<char>(level + offset))));
    }
  }

  // Adds to at[0..15] the windows of `clean` whose lane of `r` holds that
  // level (lanes of `clean` all hold 0 to 15).
  static void countSixteen(std::uint64_t* at, __m512i r, std::uint64_t clean) {
    const __m512i plane0 = plane(r, 1), plane1 = plane(r, 2);
    const __m512i plane2 = plane(r, 4), plane3 = plane(r, 8);
    // Lane j (0 to 7) of each vector keeps the planes as bit b of j asks:
    // the plane where the bit is 1, its complement where it is 0.
    const __m512i bit0 = _mm512_set_epi64(0, -1, 0, -1, 0, -1, 0, -1);
    const __m512i bit1 = _mm512_set_epi64(0, 0, -1, -1, 0, 0, -1, -1);
    const __m512i bit2 = _mm512_set_epi64(0, 0, 0, 0, -1, -1, -1, -1);
    // Ternary-logic tables: 0x80 is a & b & c, 0x40 is a & b & ~c.
    const __m512i lowBits = _mm512_ternarylogic_epi64(
        _mm512_xor_si512(plane0, bit0), _mm512_xor_si512(plane1, bit1),
        _mm512_xor_si512(plane2, bit2), 0x80);
    const __m512i counted = _mm512_set1_epi64(static_cast<long long>(clean));
    const __m512i levels0to7 =
        _mm512_ternarylogic_epi64(lowBits, counted, plane3, 0x40);
    const __m512i levels8to15 =
        _mm512_ternarylogic_epi64(lowBits, counted, plane3, 0x80);
    __m512i* const slots = reinterpret_cast<__m512i*>(at);
    _mm512_storeu_si512(slots,
                        _mm512_add_epi64(_mm512_loadu_si512(slots),
                                         _mm512_popcnt_epi64(levels0to7)));
    _mm512_storeu_si512(slots + 1,
                        _mm512_add_epi64(_mm512_loadu_si512(slots + 1),
                                         _mm512_popcnt_epi64(levels8to15)));
  }

  // The lanes of `r` that have `bit` set, as a 64-bit mask in every lane.
  static __m512i plane(__m512i r, char bit) {
    return _mm512_set1_epi64(static_cast<long long>(
        _mm512_test_epi8_mask(r, _mm512_set1_epi8(bit))));
  }
};

}  // namespace
}  // namespace scan
}  // namespace gcwindow

SCAN_KERNEL_ENTRY_POINTS(Avx512, Avx512Ops)
SCAN_MANY_ENTRY_POINTS(Avx512, Avx512Ops)
