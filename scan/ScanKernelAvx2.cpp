// The scan kernel for CPUs with AVX2: 32 bytes per compare. Built with -mavx2
// -mpopcnt; called only when the CPU has them.
#include <immintrin.h>

#include "scan/ScanKernelImpl.h"

namespace gcwindow {
namespace scan {
namespace {

struct Avx2Ops : TableCount {
  static ByteMasks classify(const unsigned char* p) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i hi =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    ByteMasks m;
    m.nl = masks(lo, hi, [](__m256i x) {
      return _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\n'));
    });
    m.gt = masks(lo, hi, [](__m256i x) {
      return _mm256_cmpeq_epi8(x, _mm256_set1_epi8('>'));
    });
    // Setting bit 5 folds upper case onto lower case; only the letter's two
    // cases fold onto it.
    m.gc = masks(lo, hi, [](__m256i x) {
      const __m256i y = _mm256_or_si256(x, _mm256_set1_epi8(0x20));
      return _mm256_or_si256(_mm256_cmpeq_epi8(y, _mm256_set1_epi8('c')),
                             _mm256_cmpeq_epi8(y, _mm256_set1_epi8('g')));
    });
    m.base =
        m.gc | masks(lo, hi, [](__m256i x) {
          const __m256i y = _mm256_or_si256(x, _mm256_set1_epi8(0x20));
          return _mm256_or_si256(_mm256_cmpeq_epi8(y, _mm256_set1_epi8('a')),
                                 _mm256_cmpeq_epi8(y, _mm256_set1_epi8('t')));
        });
    return m;
  }

  // Run by run rather than with PEXT, which is slow on some CPUs with AVX2.
  static void compact(std::uint64_t keep, std::uint64_t& a, std::uint64_t& b) {
    compactRuns(keep, a, b);
  }

 private:
  template <class Test>
  static std::uint64_t masks(__m256i lo, __m256i hi, Test test) {
    const std::uint32_t l = _mm256_movemask_epi8(test(lo));
    const std::uint32_t h = _mm256_movemask_epi8(test(hi));
    return l | (static_cast<std::uint64_t>(h) << 32);
  }
};

}  // namespace
}  // namespace scan
}  // namespace gcwindow

SCAN_KERNEL_ENTRY_POINTS(Avx2, Avx2Ops)
