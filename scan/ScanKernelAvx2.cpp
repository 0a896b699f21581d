// The scan kernel for CPUs with AVX2: 32 bytes per compare, and 64 windows
// counted sixteen levels at a time from the bit planes of their levels, made
// with carry-less multiplies and counted with nibble-lookup population
// counts. Built with -mavx2 -mpclmul -mpopcnt -mbmi -mbmi2; called only when
// the CPU has them.
#include <immintrin.h>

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

struct alignas(32) Table32 {
  unsigned char lane[32];
  __m256i get() const {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(lane));
  }
};

// Each 16-byte table twice, once for each half of a vector.
constexpr Table32 twice(const unsigned char (&t)[16]) {
  Table32 r = {};
  for (unsigned i = 0; i < 32; ++i) r.lane[i] = t[i % 16];
  return r;
}

constexpr unsigned char kByLowNibble[16] = {
    0,      FLAG_ACG, 0,       FLAG_ACG | FLAG_CG,
    FLAG_T, 0,        0,       FLAG_ACG | FLAG_CG,
    0,      0,        FLAG_LF, 0,
    0,      0,        FLAG_GT, 0};
constexpr unsigned char kByHighNibble[16] = {
    FLAG_LF, 0, 0, FLAG_GT, FLAG_ACG | FLAG_CG, FLAG_T, FLAG_ACG | FLAG_CG,
    FLAG_T};
constexpr Table32 kLowTable = twice(kByLowNibble);
constexpr Table32 kHighTable = twice(kByHighNibble);
constexpr unsigned char kNibble[16] = {15, 15, 15, 15, 15, 15, 15, 15,
                                       15, 15, 15, 15, 15, 15, 15, 15};
constexpr Table32 kLowNibble = twice(kNibble);

struct Avx2Ops : PlaneCount<Avx2Ops> {
  static ByteMasks classify(const unsigned char* p) {
    const __m256i lo =
        flags(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    const __m256i hi =
        flags(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
    // Each doubling moves the next flag into bit 7, which movemask reads.
    ByteMasks m;
    m.base = masks(_mm256_or_si256(lo, _mm256_add_epi8(lo, lo)),
                   _mm256_or_si256(hi, _mm256_add_epi8(hi, hi)));
    const __m256i lo2 = _mm256_slli_epi16(lo, 2),
                  hi2 = _mm256_slli_epi16(hi, 2);
    m.gc = masks(lo2, hi2);
    const __m256i lo3 = _mm256_add_epi8(lo2, lo2),
                  hi3 = _mm256_add_epi8(hi2, hi2);
    m.nl = masks(lo3, hi3);
    m.gt = masks(_mm256_add_epi8(lo3, lo3), _mm256_add_epi8(hi3, hi3));
    return m;
  }

  // With PEXT where it is fast; run by run on the AMD families that run it
  // in microcode, one bit at a time.
  static void compact(std::uint64_t keep, std::uint64_t& a, std::uint64_t& b) {
    static const bool pextIsSlow =
        __builtin_cpu_is("amdfam15h") || __builtin_cpu_is("amdfam17h");
    if (pextIsSlow) {
      compactRuns(keep, a, b);
      return;
    }
    a = _pext_u64(a, keep);
    b = _pext_u64(b, keep);
  }

  // PlaneCount::countWalk kept in vector registers. Each prefix XOR is a
  // carry-less multiply, and the planes are a chain of four, each waiting on
  // the one below; then lane j of vector k holds the windows of level
  // 4k + j as a 64-bit mask, and four masks at a time become counts.
  static unsigned countWalk(std::uint64_t* at, std::int64_t highest,
                            std::uint64_t in, std::uint64_t out, unsigned start,
                            std::uint64_t clean) {
    // Multiplying by ~1 XORs each bit into every bit above it.
    const __m128i above = _mm_cvtsi64_si128(-2);
    const __m128i inBits = _mm_cvtsi64_si128(static_cast<long long>(in));
    const std::uint64_t* const startBits = kStartPlanes.of[start];
    __m128i carries = _mm_cvtsi64_si128(static_cast<long long>(in ^ out));
    __m128i plane[4];
    for (unsigned b = 0; b < 4; ++b) {
      const __m128i startBit =
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(startBits + b));
      const __m128i flips = _mm_clmulepi64_si128(carries, above, 0);
      plane[b] = _mm_xor_si128(flips, startBit);
      // An up move carries where the bit is 1, a down move where it is 0.
      carries = _mm_andnot_si128(
          _mm_xor_si128(flips, _mm_xor_si128(startBit, inBits)), carries);
    }
    const unsigned reach =
        walkReach(static_cast<std::uint64_t>(_mm_cvtsi128_si64(carries)));
    const std::uint64_t counted = clean & lowMask(reach);
    if (highest < 15) {
      std::uint64_t planeBits[4];
      for (unsigned b = 0; b < 4; ++b) {
        planeBits[b] = static_cast<std::uint64_t>(_mm_cvtsi128_si64(plane[b]));
      }
      addLevels(at, planeBits, counted, static_cast<unsigned>(highest));
      return reach;
    }

    // Lane j keeps each of planes 0 and 1 where bit 0 or 1 of j is set, and
    // its complement where it is clear.
    const __m256i low = _mm256_and_si256(
        _mm256_and_si256(_mm256_xor_si256(_mm256_broadcastq_epi64(plane[0]),
                                          _mm256_setr_epi64x(-1, 0, -1, 0)),
                         _mm256_xor_si256(_mm256_broadcastq_epi64(plane[1]),
                                          _mm256_setr_epi64x(-1, -1, 0, 0))),
        _mm256_set1_epi64x(static_cast<long long>(counted)));
    const __m256i p2 = _mm256_broadcastq_epi64(plane[2]);
    const __m256i p3 = _mm256_broadcastq_epi64(plane[3]);
    const __m256i high[4] = {
        _mm256_xor_si256(_mm256_or_si256(p2, p3), _mm256_set1_epi64x(-1)),
        _mm256_andnot_si256(p3, p2), _mm256_andnot_si256(p2, p3),
        _mm256_and_si256(p2, p3)};
    __m256i* const slots = reinterpret_cast<__m256i*>(at);
    for (unsigned k = 0; k < 4; ++k) {
      const __m256i counts = popcountLanes(_mm256_and_si256(low, high[k]));
      _mm256_storeu_si256(
          slots + k, _mm256_add_epi64(_mm256_loadu_si256(slots + k), counts));
    }
    return reach;
  }

 private:
  // The population count of each 64-bit lane: a table lookup per nibble,
  // then the bytes of each lane summed.
  static __m256i popcountLanes(__m256i x) {
    const __m256i nibbleBits =
        _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1,
                         1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i bytes = _mm256_add_epi8(
        _mm256_shuffle_epi8(nibbleBits, _mm256_and_si256(x, kLowNibble.get())),
        _mm256_shuffle_epi8(
            nibbleBits,
            _mm256_and_si256(_mm256_srli_epi16(x, 4), kLowNibble.get())));
    return _mm256_sad_epu8(bytes, _mm256_setzero_si256());
  }

  // The class flags of each byte of x.
  static __m256i flags(__m256i x) {
    const __m256i low = _mm256_and_si256(x, kLowNibble.get());
    const __m256i high =
        _mm256_and_si256(_mm256_srli_epi16(x, 4), kLowNibble.get());
    return _mm256_and_si256(_mm256_shuffle_epi8(kLowTable.get(), low),
                            _mm256_shuffle_epi8(kHighTable.get(), high));
  }

  // Bit 7 of each byte of the 64 in lo and hi.
  static std::uint64_t masks(__m256i lo, __m256i hi) {
    const std::uint32_t l = _mm256_movemask_epi8(lo);
    const std::uint32_t h = _mm256_movemask_epi8(hi);
    return l | (static_cast<std::uint64_t>(h) << 32);
  }
};

}  // namespace
}  // namespace scan
}  // namespace gcwindow

SCAN_KERNEL_ENTRY_POINTS(Avx2, Avx2Ops)
SCAN_MANY_ENTRY_POINTS(Avx2, Avx2Ops)
