// The scan kernel for CPUs with AVX-512 (F, BW, DQ, VPOPCNTDQ) and BMI2: 64
// bytes per compare, straight into bit masks; positions packed with PEXT; and
// 64 windows counted per G/C level rather than one by one. Built with those
// instruction sets; called only when the CPU has them.
#include <immintrin.h>

#include "survey/ScanKernelImpl.h"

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
  // windows visit a run of neighbouring levels; each level is counted with
  // one compare over all 64 windows instead of 64 separate increments.
  static void count(const ScanState& s, std::uint64_t in, std::uint64_t out,
                    std::uint64_t clean) {
    if (clean == 0) return;
    const std::int64_t copies = s.copies;
    const std::int64_t v0 = static_cast<std::int64_t>(s.gcCount);
    const std::int64_t top = static_cast<std::int64_t>(s.fragLen);
    std::uint64_t* const h = s.counters;
    if (in == out) {  // every window has the same count
      h[v0 * copies] += popcount(clean);
      return;
    }
    const __m512i rel = walk(in, out);
    if (top < 16) {
      for (std::int64_t level = 0; level <= top; ++level) {
        h[level * copies] += popcount(_mm512_mask_cmpeq_epi8_mask(
            clean, rel, _mm512_set1_epi8(static_cast<char>(level - v0))));
      }
      return;
    }
    // 16 levels around the middle of the walk's two ends hold nearly every
    // window; they are counted without a branch to predict, and the rare
    // walk that leaves them is followed level by level.
    const std::int64_t drift = static_cast<std::int64_t>(popcount(in)) -
                               static_cast<std::int64_t>(popcount(out));
    std::int64_t base = v0 + (drift >> 1) - 8;  // lowest level counted
    if (base < 0) base = 0;
    if (base > top - 15) base = top - 15;
    const __m512i r =
        _mm512_sub_epi8(rel, _mm512_set1_epi8(static_cast<char>(base - v0)));
    std::uint64_t* const at = h + base * copies;
    for (int k = 0; k < 16; ++k) {
      at[k * copies] +=
          popcount(_mm512_mask_cmpeq_epi8_mask(clean, r, _mm512_set1_epi8(k)));
    }
    if (_mm512_mask_cmpge_epu8_mask(clean, r, _mm512_set1_epi8(16)) == 0) {
      return;
    }
    // The walk visits every level between its lowest and highest, so each
    // search stops at the first level no window has.
    for (int k = 16;; ++k) {
      const std::uint64_t hit = _mm512_cmpeq_epi8_mask(r, _mm512_set1_epi8(k));
      if (hit == 0) break;
      at[k * copies] += popcount(hit & clean);
    }
    for (int k = -1;; --k) {
      const std::uint64_t hit = _mm512_cmpeq_epi8_mask(r, _mm512_set1_epi8(k));
      if (hit == 0) break;
      at[k * copies] += popcount(hit & clean);
    }
  }
};

}  // namespace

void scanAvx512(ScanState& state, const unsigned char* data, std::size_t size) {
  scanBytes<Avx512Ops>(state, data, size);
}

}  // namespace scan
}  // namespace gcwindow
