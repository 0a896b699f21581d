// The scan kernel for CPUs with AVX-512BW and BMI2: 64 bytes per compare,
// straight into bit masks, and positions packed with PEXT. Built with
// -mavx512f -mavx512bw -mbmi2 -mpopcnt; called only when the CPU has them.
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
};

}  // namespace

void scanAvx512(ScanState& state, const unsigned char* data, std::size_t size) {
  scanBytes<Avx512Ops>(state, data, size);
}

}  // namespace scan
}  // namespace gcwindow
