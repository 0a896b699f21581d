// The scan kernel for CPUs with AVX-512 (F, BW, DQ, VBMI, VPOPCNTDQ), GFNI and
// BMI2: 64 bytes per compare, straight into bit masks; positions packed with
// PEXT; and 64 windows counted per G/C level rather than one by one. Built
// with those instruction sets; called only when the CPU has them.
#include <immintrin.h>

#include "scan/MultiScanImpl.h"
#include "scan/ScanKernelImpl.h"

namespace gcwindow {
namespace scan {
namespace {

// The levels a step counts together; a multiple of 8.
constexpr std::int64_t BAND = 24;

// A vector's 64 bytes, as the kernel's constants are kept. The compiler
// still turns a constant of 64 equal bytes into a broadcast; keeping it from
// doing so (loading every constant) measured slower.
struct alignas(64) Bytes {
  unsigned char of[64];
};
// The empty asm hides where the value came from, so that the compiler keeps
// a constant that a loop uses in a register, loaded once before the loop,
// rather than broadcasting it afresh from an immediate at every use: that
// measured about 8% faster for the count.
inline __m512i load(const Bytes& b) {
  __m512i x = _mm512_load_si512(b.of);
  asm("" : "+v"(x));
  return x;
}

// Byte i: byte index[i] of x (VPERMB). Through the zero-masking form, whose
// intrinsic, unlike the plain one, does not read an undefined vector that
// GCC warns about.
inline __m512i permuteBytes(__m512i index, __m512i x) {
  return _mm512_maskz_permutexvar_epi8(~0ULL, index, x);
}
// Byte i is f(i).
template <class F>
constexpr Bytes bytes(F f) {
  Bytes b = {};
  for (unsigned i = 0; i < 64; ++i) b.of[i] = static_cast<unsigned char>(f(i));
  return b;
}
constexpr Bytes kOnes = bytes([](unsigned) { return 1; });
constexpr Bytes kIota = bytes([](unsigned i) { return i; });
constexpr Bytes kBandTop = bytes([](unsigned) { return BAND - 1; });
constexpr Bytes kBandEnd = bytes([](unsigned) { return BAND; });
// Multiplying a word by this adds to each byte the bytes below it.
constexpr Bytes kBytesBelow =
    bytes([](unsigned i) { return i % 8 == 0 ? 0 : 1; });
// Byte 8q + m: byte 8m, the low byte of word m.
constexpr Bytes kWordLows = bytes([](unsigned i) { return 8 * (i % 8); });
// Byte i: i / 8, its word's byte within a 16-byte lane of equal words.
constexpr Bytes kWordOfByte = bytes([](unsigned i) { return i / 8; });
// Byte i: 1 << (i % 8). As GF2P8AFFINEQB's vector operand, it makes output
// byte j of a word bit j of each of the word's eight bytes.
constexpr Bytes kBitOf = bytes([](unsigned i) { return 1u << (i % 8); });
// Byte 8q + m: byte 8m + q, which gathers byte q of every word into word q.
constexpr Bytes kTranspose =
    bytes([](unsigned i) { return 8 * (i % 8) + i / 8; });
// Byte 8q + m: byte 8m + b, byte b of every word in every word.
constexpr Bytes kPlane3 = bytes([](unsigned i) { return 8 * (i % 8) + 3; });
constexpr Bytes kPlane4 = bytes([](unsigned i) { return 8 * (i % 8) + 4; });

// The bytes the text is compared with, and the bit that folds case.
constexpr Bytes kCaseBit = bytes([](unsigned) { return 0x20; });
constexpr Bytes kLineFeed = bytes([](unsigned) { return '\n'; });
constexpr Bytes kHeaderStart = bytes([](unsigned) { return '>'; });
constexpr Bytes kLowerA = bytes([](unsigned) { return 'a'; });
constexpr Bytes kLowerC = bytes([](unsigned) { return 'c'; });
constexpr Bytes kLowerG = bytes([](unsigned) { return 'g'; });
constexpr Bytes kLowerT = bytes([](unsigned) { return 't'; });

struct Avx512Ops {
  static ByteMasks classify(const unsigned char* p) {
    const __m512i x = _mm512_loadu_si512(p);
    // Setting bit 5 folds upper case onto lower case; only the letter's two
    // cases fold onto it.
    const __m512i y = _mm512_or_si512(x, load(kCaseBit));
    ByteMasks m;
    m.nl = _mm512_cmpeq_epi8_mask(x, load(kLineFeed));
    m.gt = _mm512_cmpeq_epi8_mask(x, load(kHeaderStart));
    m.gc = _mm512_cmpeq_epi8_mask(y, load(kLowerC)) |
           _mm512_cmpeq_epi8_mask(y, load(kLowerG));
    m.base = m.gc | _mm512_cmpeq_epi8_mask(y, load(kLowerA)) |
             _mm512_cmpeq_epi8_mask(y, load(kLowerT));
    return m;
  }

  static void compact(std::uint64_t keep, std::uint64_t& a, std::uint64_t& b) {
    a = _pext_u64(a, keep);
    b = _pext_u64(b, keep);
  }

  // The G/C count moves by at most one from a window to the next, so the 64
  // windows of a step visit a run of neighbouring levels, nearly always
  // within 24 of each other. Each window's level is found as a byte, relative
  // to a band of 24 levels; the bytes' bits are transposed eight windows at a
  // time (GF2P8AFFINEQB), so that the windows of each of the band's levels
  // come out as one 64-bit mask, and a vector population count turns eight
  // masks at a time into counts, added straight into the histogram (copies
  // is 1).
  static void count(const ScanState& s, std::uint64_t in, std::uint64_t out,
                    std::uint64_t clean) {
    countPrepared(s, prepare(in, out), in, out, clean);
  }

  // A step's count in two parts, for a scan that runs the first a step
  // ahead: it depends on nothing but the step's bits, and its long chain of
  // dependent operations then overlaps the step before's second part,
  // rather than waiting for it (measured about 10% faster).
  static constexpr bool kPreparesSteps = true;
  // Byte i: window i's level less window 0's, wrapping below 0.
  static __m512i prepare(std::uint64_t in, std::uint64_t out) {
    return _mm512_sub_epi8(climbs(in, out), load(kIota));
  }
  static void countPrepared(const ScanState& s, __m512i rel, std::uint64_t in,
                            std::uint64_t out, std::uint64_t clean) {
    if (clean == 0) return;
    if (in == out) {  // every window has the same count
      s.counters[s.gcCount] += popcount(clean);
      return;
    }
    const std::int64_t drift = static_cast<std::int64_t>(popcount(in)) -
                               static_cast<std::int64_t>(popcount(out));
    countRelative(s, s.counters, rel, drift, clean, 0);
  }

  // Several lengths are judged from a ring of prefix bytes (see
  // MultiScanState::prefixBytes): writePrefixBytes fills it, countLevelBytes
  // counts from it.
  static constexpr bool kCountsFromPrefixBytes = true;

  // Writes the prefix bytes of the ring's stream words from m.prefixWord to
  // the one holding position `written` (bits at and above `written` are 0),
  // and moves m.prefixWord to that last one, whose bytes are final only once
  // it is whole.
  static void writePrefixBytes(MultiScanState& m) {
    const std::uint64_t last = m.written >> 6;
    const __m512i one = load(kOnes);
    unsigned char before = m.prefixAtWord;
    for (std::uint64_t w = m.prefixWord; w <= last; ++w) {
      const std::uint64_t gc = m.gcBits[w & m.ringMask];
      const __m512i steps = _mm512_maskz_mov_epi8(gc, one);
      const __m512i bytes = _mm512_add_epi8(
          prefixSums(steps), _mm512_set1_epi8(static_cast<char>(before)));
      const std::uint64_t at = (w * 64) & m.prefixMask;
      _mm512_storeu_si512(m.prefixBytes + at, bytes);
      // The first 64 bytes are repeated past the ring's end.
      if (at == 0) _mm512_storeu_si512(m.prefixBytes + m.prefixMask + 1, bytes);
      if (w != last) before = static_cast<unsigned char>(before + popcount(gc));
    }
    m.prefixWord = last;
    m.prefixAtWord = before;
  }

  // Counts the windows of s.fragLen from s.start to `end` (a multiple of 64
  // further), every one clean, from the prefix bytes, and moves s.gcCount
  // and s.start to `end`. A window's level is the prefix byte of its end
  // less that of its start, modulo 256; s.gcCount is window s.start's level,
  // whole, and the walk moves less than 128 in 64 windows, so each level
  // relative to a step's first window is a signed byte. Each step's levels
  // are loaded a step ahead, so that the loads overlap the step before.
  static void countLevelBytes(ScanState& s, const MultiScanState& m,
                              std::uint64_t end) {
    const unsigned char* const bytes = m.prefixBytes;
    const std::uint64_t mask = m.prefixMask;
    const std::uint64_t f = s.fragLen;
    // The 64 levels of the windows from t, and the first of them alone.
    const auto levelsFrom = [&](std::uint64_t t) {
      return _mm512_sub_epi8(_mm512_loadu_si512(bytes + ((t + f) & mask)),
                             _mm512_loadu_si512(bytes + (t & mask)));
    };
    const auto levelAt = [&](std::uint64_t t) {
      return static_cast<unsigned char>(bytes[(t + f) & mask] -
                                        bytes[t & mask]);
    };
    // The step from t0 adds to copy t0 / 64 of the counters, modulo
    // BAND_COPIES (see ScanState::bandStride).
    std::uint64_t* const counters = s.counters;
    const std::uint64_t stride = s.bandStride;
    __m512i levels = levelsFrom(s.start);
    unsigned char first = levelAt(s.start);
    for (std::uint64_t t0 = s.start; t0 != end; t0 += 64) {
      const __m512i following = levelsFrom(t0 + 64);
      const unsigned char next = levelAt(t0 + 64);
      const std::int64_t drift =
          static_cast<signed char>(static_cast<unsigned char>(next - first));
      std::uint64_t* const copy =
          counters + stride * ((t0 >> 6) & (BAND_COPIES - 1));
      countRelative(s, copy, levels, drift, ~0ULL, first);
      s.gcCount = static_cast<std::uint64_t>(
          static_cast<std::int64_t>(s.gcCount) + drift);
      levels = following;
      first = next;
    }
    s.start = end;
  }

 private:
  // Counts the windows of `clean` among the 64 from s.start into `h`
  // (s.counters or a copy of them), byte i of `rel` holding window i's level
  // less window 0's (s.gcCount), plus rel0, modulo 256; the walk moves by
  // `drift` from window 0 to window 64.
  static void countRelative(const ScanState& s, std::uint64_t* h, __m512i rel,
                            std::int64_t drift, std::uint64_t clean,
                            std::int64_t rel0) {
    const std::int64_t v0 = static_cast<std::int64_t>(s.gcCount);
    const std::int64_t top = static_cast<std::int64_t>(s.fragLen);
    // The band's counters fill three cache lines where they can (the
    // histogram starts `skew` counters past a 64-byte boundary): a vector
    // that straddles two lines costs two accesses, and its store is not
    // forwarded whole to the next step's load. So the counters a step adds
    // to are also those the step before stored, or apart from them. The
    // band's middle is near the middle of the walk's two ends. Padded
    // counters start a line and take a band that reaches past the
    // histogram's ends (it is at most 47 levels below 0 or above fragLen,
    // and adds nothing there); otherwise the band is kept inside it.
    std::int64_t base;
    if (s.padded) {
      base = (v0 + (drift >> 1) - 8) & ~std::int64_t{7};
    } else {
      if (top < BAND - 1) {
        // The band does not fit in the histogram: level by level.
        countLevels(h, rel, clean, rel0 - v0, 0, top);
        return;
      }
      const std::int64_t skew = static_cast<std::int64_t>(
          (reinterpret_cast<std::uintptr_t>(h) / sizeof *h) & 7);
      base = ((v0 + (drift >> 1) - 8 + skew) & ~std::int64_t{7}) - skew;
      if (base < 0) base = 0;
      if (base > top + 1 - BAND) base = top + 1 - BAND;
    }
    // Byte i: window i's level - base, wrapping below 0.
    const __m512i r = _mm512_add_epi8(
        rel, _mm512_set1_epi8(static_cast<char>(v0 - base - rel0)));
    const std::uint64_t outside =
        _mm512_cmpgt_epu8_mask(r, load(kBandTop)) & clean;
    // Windows outside the band, and those not counted, become level BAND,
    // which no mask takes.
    __m512i inBand = _mm512_min_epu8(r, load(kBandEnd));
    if (clean != ~0ULL) {
      inBand = _mm512_mask_mov_epi8(inBand, ~clean, load(kBandEnd));
    }
    countBand(h + base, inBand);
    // A rare wide walk: the windows outside the band, level by level.
    if (outside != 0) countOutside(h + base, r, outside);
  }

  // Byte i: i + (G/C entered) - (G/C left) before window i, from 0 to 126.
  // Each step is one plus its move (0 to 2); they are summed below each
  // byte within its word by one multiply (no byte of which carries), and
  // the words' sums below each word by another.
  static __m512i climbs(std::uint64_t in, std::uint64_t out) {
    const __m512i one = load(kOnes);
    const __m512i up = _mm512_mask_add_epi8(one, in, one, one);
    return prefixSums(_mm512_mask_sub_epi8(up, out, up, one));
  }

  // Byte i: the sum of the bytes of `steps` below it, modulo 256; each
  // byte at most 2, so that no sum of eight carries into the next byte.
  static __m512i prefixSums(__m512i steps) {
    const __m512i withinWord = _mm512_mullo_epi64(steps, load(kBytesBelow));
    const __m512i wordSums = _mm512_sad_epu8(steps, _mm512_setzero_si512());
    const __m512i wordsBelow = _mm512_mullo_epi64(
        permuteBytes(load(kWordLows), wordSums), load(kBytesBelow));
    return _mm512_add_epi8(withinWord,
                           _mm512_shuffle_epi8(wordsBelow, load(kWordOfByte)));
  }

  // Adds to at[0..BAND - 1] the windows whose byte of `r` holds that level;
  // bytes of BAND are left out. The masks hold each byte's eight windows in
  // reverse order, which their counts do not see.
  static void countBand(std::uint64_t* at, __m512i r) {
    const __m512i bitOf = load(kBitOf);
    // Word q: the windows whose level is q modulo 8.
    const __m512i oneHot = _mm512_shuffle_epi8(bitOf, r);
    const __m512i low = permuteBytes(
        load(kTranspose), _mm512_gf2p8affine_epi64_epi8(bitOf, oneHot, 0));
    // Bit planes 3 and 4 of the levels, in every word.
    const __m512i planes = _mm512_gf2p8affine_epi64_epi8(bitOf, r, 0);
    const __m512i p3 = permuteBytes(load(kPlane3), planes);
    const __m512i p4 = permuteBytes(load(kPlane4), planes);
    // Ternary-logic tables: 0x10 is a & ~b & ~c, 0x40 a & b & ~c, 0x20
    // a & ~b & c.
    const __m512i levels[3] = {_mm512_ternarylogic_epi64(low, p3, p4, 0x10),
                               _mm512_ternarylogic_epi64(low, p3, p4, 0x40),
                               _mm512_ternarylogic_epi64(low, p3, p4, 0x20)};
    __m512i* const slots = reinterpret_cast<__m512i*>(at);
    for (unsigned k = 0; k < 3; ++k) {
      _mm512_storeu_si512(slots + k,
                          _mm512_add_epi64(_mm512_loadu_si512(slots + k),
                                           _mm512_popcnt_epi64(levels[k])));
    }
  }

  // Adds to at[level] the windows of `windows`, each at its byte of `r` (a
  // level relative to `at`, as a signed byte), one level at a time.
  __attribute__((noinline)) static void countOutside(std::uint64_t* at,
                                                     __m512i r,
                                                     std::uint64_t windows) {
    alignas(64) signed char level[64];
    _mm512_store_si512(level, r);
    while (windows != 0) {
      const signed char l = level[__builtin_ctzll(windows)];
      const std::uint64_t same =
          _mm512_mask_cmpeq_epi8_mask(windows, r, _mm512_set1_epi8(l));
      at[l] += popcount(same);
      windows &= ~same;
    }
  }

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
};

}  // namespace
}  // namespace scan
}  // namespace gcwindow

SCAN_KERNEL_ENTRY_POINTS(Avx512, Avx512Ops)
SCAN_MANY_ENTRY_POINTS(Avx512, Avx512Ops)
