// The scan kernel for CPUs with AVX-512BW, AVX-512VBMI and BMI2: 64 bytes per
// compare, straight into bit masks; positions packed with PEXT; and 64
// windows counted per G/C level rather than one by one. Built with
// -mavx512f -mavx512bw -mavx512vbmi -mbmi2 -mpopcnt; called only when the CPU
// has them.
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

  // The G/C count moves by at most one from a window to the next, so the 64
  // windows take a run of neighbouring levels, nearly always fewer than 16.
  // Each of 16 levels from the lowest is counted with one compare over all
  // 64 windows; a wider run (rare) takes further compares.
  static void count(const ScanState& s, std::uint64_t in, std::uint64_t out,
                    std::uint64_t clean) {
    if (clean == 0) return;
    const unsigned copies = s.copies;
    std::uint64_t* const h = s.counters + s.gcCount * copies;
    if (in == out) {  // every window has the same count
      h[0] += popcount(clean);
      return;
    }
    // Lane i: (G/C entered) - (G/C left) before window i, plus 64; lanes
    // past the windows judged repeat the last one, as in and out are 0 there.
    const __m512i step =
        _mm512_sub_epi8(_mm512_movm_epi8(out), _mm512_movm_epi8(in));
    const __m512i lane = _mm512_set_epi8(
        63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46,
        45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28,
        27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10,
        9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    __m512i sum = step;
    for (int k = 1; k < 64; k *= 2) {
      const __m512i from = _mm512_sub_epi8(lane, _mm512_set1_epi8(k));
      sum = _mm512_add_epi8(
          sum, _mm512_maskz_permutexvar_epi8(~0ULL << k, from, sum));
    }
    const __m512i rel =
        _mm512_add_epi8(_mm512_sub_epi8(sum, step), _mm512_set1_epi8(64));
    const unsigned low = minByte(rel);
    const unsigned high =
        255 - minByte(_mm512_xor_si512(rel, _mm512_set1_epi8(-1)));
    // Index of the lowest level's counter, from h.
    const std::int64_t first = (static_cast<std::int64_t>(low) - 64) * copies;
    const std::uint64_t lowest = s.gcCount + low - 64;
    unsigned levels = high - low + 1;
    // A fixed 16 compares keep the loop free of branches to predict; levels
    // past the top of the histogram are left out.
    if (levels <= 16 && lowest + 15 <= s.fragLen) levels = 16;
    for (unsigned k = 0; k < levels; ++k) {
      h[first + k * copies] += popcount(
          _mm512_mask_cmpeq_epi8_mask(clean, rel, _mm512_set1_epi8(low + k)));
    }
  }

 private:
  // The smallest of the 64 unsigned bytes of `x`.
  static unsigned minByte(__m512i x) {
    const __m256i m256 =
        _mm256_min_epu8(_mm512_maskz_extracti64x4_epi64(0xf, x, 0),
                        _mm512_maskz_extracti64x4_epi64(0xf, x, 1));
    __m128i m = _mm_min_epu8(_mm256_castsi256_si128(m256),
                             _mm256_extracti128_si256(m256, 1));
    m = _mm_min_epu8(m, _mm_srli_epi16(m, 8));
    m = _mm_minpos_epu16(_mm_and_si128(m, _mm_set1_epi16(0xff)));
    return static_cast<unsigned>(_mm_cvtsi128_si32(m)) & 0xffff;
  }
};

}  // namespace

void scanAvx512(ScanState& state, const unsigned char* data, std::size_t size) {
  scanBytes<Avx512Ops>(state, data, size);
}

}  // namespace scan
}  // namespace gcwindow
