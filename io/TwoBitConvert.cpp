#include "io/TwoBitConvert.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace gcwindow {
namespace {

std::uint64_t loadLittle64(const unsigned char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  x = __builtin_bswap64(x);
#endif
  return x;
}

// The G/C bits of the 32 bases in the 8 bytes of `x` (byte j in bits 8j to
// 8j + 7), first base lowest. A byte holds four bases, the first in its top
// two bits; a base's G/C bit is the low bit of its code, so in each byte the
// G/C bits are bits 6, 4, 2 and 0 for bases 0 to 3: each byte's four are put
// in base order at bits 0, 2, 4 and 6.
inline std::uint64_t baseOrder(std::uint64_t x) {
  x &= 0x5555555555555555ULL;
  x = ((x >> 4) & 0x0505050505050505ULL) | ((x & 0x0505050505050505ULL) << 4);
  return ((x >> 2) & 0x1111111111111111ULL) |
         ((x & 0x1111111111111111ULL) << 2);
}

// Packs the even bits of `x` into its low 32 bits, in order.
inline std::uint64_t evenBits(std::uint64_t x) {
  x = (x | (x >> 1)) & 0x3333333333333333ULL;
  x = (x | (x >> 2)) & 0x0F0F0F0F0F0F0F0FULL;
  x = (x | (x >> 4)) & 0x00FF00FF00FF00FFULL;
  x = (x | (x >> 8)) & 0x0000FFFF0000FFFFULL;
  return (x | (x >> 16)) & 0x00000000FFFFFFFFULL;
}

// 16 bytes, two words of 64-bit arithmetic, at a time.
void convertPortable(const unsigned char* packed, std::size_t bytes,
                     std::uint64_t* gc) {
  for (std::size_t at = 0; at < bytes; at += 16, packed += 16) {
    *gc++ = evenBits(baseOrder(loadLittle64(packed))) |
            evenBits(baseOrder(loadLittle64(packed + 8))) << 32;
  }
}

#if defined(__x86_64__)
// 32 packed bytes at a time: each byte's two nibbles look up their two G/C
// bits (a nibble holds two bases), and the four-bit results of neighbouring
// bytes are joined into one byte, eight bases in base order.
__attribute__((target("avx2"))) void convertAvx2(const unsigned char* packed,
                                                 std::size_t bytes,
                                                 std::uint64_t* gc) {
  // High nibble: bases 0 and 1, G/C at its bits 2 and 0; low nibble: bases 2
  // and 3, likewise.
  const __m256i high =
      _mm256_setr_epi8(0, 2, 0, 2, 1, 3, 1, 3, 0, 2, 0, 2, 1, 3, 1, 3, 0, 2, 0,
                       2, 1, 3, 1, 3, 0, 2, 0, 2, 1, 3, 1, 3);
  const __m256i low = _mm256_slli_epi16(high, 2);
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  const __m256i join = _mm256_set1_epi16(0x1001);  // byte 2k + 16 * byte 2k+1
  std::size_t at = 0;
  for (; at + 64 <= bytes; at += 64, gc += 4) {
    __m256i fours[2];
    for (int h = 0; h < 2; ++h) {
      const __m256i x = _mm256_loadu_si256(
          reinterpret_cast<const __m256i*>(packed + at + 32 * h));
      const __m256i bits = _mm256_or_si256(
          _mm256_shuffle_epi8(
              high, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble)),
          _mm256_shuffle_epi8(low, _mm256_and_si256(x, nibble)));
      fours[h] = _mm256_maddubs_epi16(bits, join);
    }
    // packus works within 128-bit lanes: put the quarters back in order.
    const __m256i eights =
        _mm256_permute4x64_epi64(_mm256_packus_epi16(fours[0], fours[1]), 0xd8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(gc), eights);
  }
  convertPortable(packed + at, bytes - at, gc);
}

// The 32 words of 64 packed bytes, each holding eight bases' G/C bits in
// base order in its low byte: an affine bit transform puts each byte's four
// in its low nibble, and a multiply-add joins each pair of bytes (the even
// byte's nibble, plus the odd byte's times 16).
__attribute__((target("avx512f,avx512bw,gfni"))) inline __m512i pairWords(
    const unsigned char* p) {
  // Output bit i of a byte is the parity of input & byte 7 - i of the
  // matrix: the low nibble takes input bits 6, 4, 2 and 0 (bases 0 to 3).
  const __m512i toLow = _mm512_set1_epi64(0x4010040100000000LL);
  const __m512i join = _mm512_set1_epi16(0x1001);  // 1 and 16
  return _mm512_maddubs_epi16(
      _mm512_gf2p8affine_epi64_epi8(_mm512_loadu_si512(p), toLow, 0), join);
}

// 128 packed bytes at a time: the words of two vectors (pairWords) packed
// into bytes at once, with a permute to undo the pack's 128-bit lanes, 1024
// bases a store. A last 64 bytes narrow their words on their own.
__attribute__((target("avx512f,avx512bw,gfni"))) void convertAvx512(
    const unsigned char* packed, std::size_t bytes, std::uint64_t* gc) {
  // packus gives, in each 128-bit lane, the first vector's eight bytes and
  // then the second's: the first's come from quadwords 0, 2, 4, 6.
  const __m512i lanesInOrder = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
  std::size_t at = 0;
  for (; at + 128 <= bytes; at += 128, gc += 8) {
    const __m512i both = _mm512_packus_epi16(pairWords(packed + at),
                                             pairWords(packed + at + 64));
    // The zero-masking form, as for VPMOVWB below.
    _mm512_storeu_si512(
        gc, _mm512_maskz_permutexvar_epi64(0xff, lanesInOrder, both));
  }
  if (at + 64 <= bytes) {
    // The zero-masking form of VPMOVWB: the plain intrinsic reads an
    // undefined vector that GCC warns about.
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(gc),
        _mm512_maskz_cvtepi16_epi8(~0U, pairWords(packed + at)));
    at += 64;
    gc += 4;
  }
  convertPortable(packed + at, bytes - at, gc);
}

#endif

bool always() { return true; }

#if defined(__x86_64__)
bool hasAvx2() { return __builtin_cpu_supports("avx2"); }
bool hasAvx512() {
  return __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("gfni");
}
#endif

}  // namespace

const TwoBitConverter kTwoBitConverters[] = {
#if defined(__x86_64__)
    {"avx512", hasAvx512, convertAvx512},
    {"avx2", hasAvx2, convertAvx2},
#endif
    {"portable", always, convertPortable},
};
const std::size_t kTwoBitConverterCount =
    sizeof kTwoBitConverters / sizeof kTwoBitConverters[0];

const TwoBitConverter& fastestTwoBitConverter() {
  for (const TwoBitConverter& converter : kTwoBitConverters) {
    if (converter.available()) return converter;
  }
  return kTwoBitConverters[kTwoBitConverterCount - 1];
}

}  // namespace gcwindow
