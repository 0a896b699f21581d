// The window scan, written once and built by each kernel's source file with
// that kernel's instruction set. `Ops` supplies the steps that differ:
//
//   classify(p): the ByteMasks of the 64 bytes at p.
//   compact(keep, a, b): drops the bits of a and b where keep is 0, packing
//     the rest down.
//   count(s, in, out, clean): counts the windows of `clean` among the 64
//     from s.start (TableCount or PlaneCount below, or a kernel's own).
//   kPreparesSteps: whether count is also given in two parts,
//     prepare(in, out), which depends on the step's bits alone, and
//     countPrepared(s, prepared, in, out, clean), so that the clean steps
//     can run each step's first part a step ahead (countCleanSteps).
//   kCountsFromPrefixBytes: whether the several-length scan judges clean
//     steps with writePrefixBytes and countLevelBytes (see MultiScanImpl.h).
//
// Everything here has internal linkage, so each kernel's copy stays built
// with its own instruction set. Included only by the ScanKernel*.cpp files,
// each of which ends with one SCAN_KERNEL_ENTRY_POINTS line.
#ifndef GCWINDOW_SCAN_SCANKERNELIMPL_H_
#define GCWINDOW_SCAN_SCANKERNELIMPL_H_

#include <cstdint>
#include <cstring>

#include "scan/ScanKernel.h"

namespace gcwindow {
namespace scan {
namespace {

// One bit per byte of a 64-byte chunk.
struct ByteMasks {
  std::uint64_t nl;    // '\n'
  std::uint64_t gt;    // '>'
  std::uint64_t gc;    // C, G, c, g
  std::uint64_t base;  // A, C, G, T, a, c, g, t
};

inline std::uint64_t lowMask(unsigned n) {
  return n >= 64 ? ~0ULL : (1ULL << n) - 1;
}

// The scan's steps are inlined into one loop, so that the state stays in
// registers.
#define ALWAYS_INLINE inline __attribute__((always_inline))

// Byte g holds the set bits of byte g of x.
inline std::uint64_t bytePopcounts(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  return (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
}

#if defined(__x86_64__) && !defined(__POPCNT__)
// Without POPCNT the builtin is a library call; this is a few ALU steps,
// which the table counter's own byte counts of the same words share.
inline unsigned popcount(std::uint64_t x) {
  return static_cast<unsigned>((bytePopcounts(x) * 0x0101010101010101ULL) >>
                               56);
}

// The positions a chunk keeps: nearly every chunk drops nothing or one line
// feed, which two tests tell faster than a count in ALU steps.
inline unsigned keptCount(std::uint64_t keep) {
  const std::uint64_t dropped = ~keep;
  if (dropped == 0) return 64;
  if ((dropped & (dropped - 1)) == 0) return 63;
  return popcount(keep);
}
#else
inline unsigned popcount(std::uint64_t x) { return __builtin_popcountll(x); }

// The positions a chunk keeps.
inline unsigned keptCount(std::uint64_t keep) { return popcount(keep); }
#endif

// kPrefix[b] holds, in byte i, the number of set bits of b below bit i.
struct PrefixTable {
  std::uint64_t of[256];
  constexpr PrefixTable() : of() {
    for (unsigned b = 0; b < 256; ++b) {
      unsigned below = 0;
      for (unsigned i = 0; i < 8; ++i) {
        of[b] |= static_cast<std::uint64_t>(below) << (8 * i);
        below += (b >> i) & 1;
      }
    }
  }
};
constexpr PrefixTable kPrefix;

// The header bytes of a chunk: from a '>' at the start of a line through
// its line feed. Updates `inHeader` for a header that runs past the chunk.
inline std::uint64_t headerMask(ScanState& s, std::uint64_t nl,
                                std::uint64_t headStarts) {
  std::uint64_t header = 0;
  unsigned pos = 0;
  if (s.inHeader) {
    if (nl == 0) return ~0ULL;
    const unsigned end = __builtin_ctzll(nl);
    header = lowMask(end + 1);
    pos = end + 1;
    s.inHeader = false;
  }
  // A '>' inside a header just skipped does not start another.
  while (pos < 64) {
    const std::uint64_t starts = headStarts & ~lowMask(pos);
    if (starts == 0) break;
    const unsigned first = __builtin_ctzll(starts);
    const std::uint64_t after = nl & ~lowMask(first);
    if (after == 0) {
      header |= ~lowMask(first);
      s.inHeader = true;
      break;
    }
    const unsigned end = __builtin_ctzll(after);
    header |= lowMask(end + 1) & ~lowMask(first);
    pos = end + 1;
  }
  return header;
}

// Moves each run of kept bits down into place, one run at a time; a chunk
// of sequence lines has a run per line.
inline void compactRuns(std::uint64_t keep, std::uint64_t& a,
                        std::uint64_t& b) {
  const std::uint64_t holes = ~keep;
  if ((holes & (holes - 1)) == 0) {
    // One dropped byte, nearly always a line feed: close its gap.
    const std::uint64_t below = holes - 1;
    a = (a & below) | ((a >> 1) & ~below);
    b = (b & below) | ((b >> 1) & ~below);
    return;
  }
  std::uint64_t outA = 0, outB = 0;
  unsigned filled = 0;
  while (keep != 0) {
    const unsigned skip = __builtin_ctzll(keep);
    keep >>= skip;
    a >>= skip;
    b >>= skip;
    const unsigned run = keep == ~0ULL ? 64 : __builtin_ctzll(~keep);
    outA |= (a & lowMask(run)) << filled;
    outB |= (b & lowMask(run)) << filled;
    filled += run;
    if (run == 64) break;
    keep >>= run;
    a >>= run;
    b >>= run;
  }
  a = outA;
  b = outB;
}

// Reads 64 stream bits from stream position `pos`.
inline std::uint64_t streamWord(const std::uint64_t* ring, std::uint64_t mask,
                                std::uint64_t pos) {
  const std::uint64_t i = (pos >> 6) & mask;
  const unsigned off = pos & 63;
  // Two shifts, so that an offset of 0 takes nothing from the next word.
  return (ring[i] >> off) | ((ring[(i + 1) & mask] << 1) << (63 - off));
}

// Extends each set bit of `m` upward so that it covers `width` bits.
inline std::uint64_t smear(std::uint64_t m, std::uint64_t width) {
  std::uint64_t covered = 1;
  while (covered < width) {
    const std::uint64_t step =
        covered < width - covered ? covered : width - covered;
    m |= m << step;
    covered += step;
  }
  return m;
}

// Counts the 64 windows from `start`, all clean. `in` and `out` are the G/C
// bits of the positions entering and leaving the window at each step.
template <unsigned COPIES>
inline void countAll(const ScanState& s, std::uint64_t in, std::uint64_t out) {
  // Byte g of `climb` is 8g + (G/C entered - G/C left) before window 8g:
  // the bytes of 8 + the moves of each group, summed below g by a multiply
  // (each sum stays below 128, so no byte carries into the next).
  const std::uint64_t groupMoves =
      bytePopcounts(in) + 0x0808080808080808ULL - bytePopcounts(out);
  const std::uint64_t climb = (groupMoves << 8) * 0x0101010101010101ULL;
  // Byte i of steps[g] is 8 + (G/C entered - G/C left) before window 8g + i
  // from window 8g, times COPIES: the counter offset from the level 8 below
  // window 8g's.
  alignas(64) unsigned char steps[64];
  for (unsigned g = 0; g < 8; ++g) {
    const unsigned bi = (in >> (8 * g)) & 0xff;
    const unsigned bo = (out >> (8 * g)) & 0xff;
    const std::uint64_t d =
        (kPrefix.of[bi] + 0x0808080808080808ULL - kPrefix.of[bo]) *
        COPIES;  // bytes stay below 64: no carries between them
    std::memcpy(steps + 8 * g, &d, 8);
  }
  // Window i goes to copy i % COPIES of its level.
  const std::int64_t v = static_cast<std::int64_t>(s.gcCount);
  for (unsigned g = 0; g < 8; ++g) {
    const std::int64_t level =
        v - 8 * static_cast<std::int64_t>(g) +
        static_cast<std::int64_t>((climb >> (8 * g)) & 0xff);
    const std::int64_t first = (level - 8) * COPIES;
    for (unsigned i = 0; i < 8; ++i) {
      ++s.counters[first + steps[8 * g + i] + i % COPIES];
    }
  }
}

// Counts the windows of `clean`, a subset of the 64 from `start`.
inline void countSome(const ScanState& s, std::uint64_t in, std::uint64_t out,
                      std::uint64_t clean) {
  while (clean != 0) {
    const unsigned i = __builtin_ctzll(clean);
    clean &= clean - 1;
    const std::uint64_t below = lowMask(i);
    const std::uint64_t level =
        s.gcCount + popcount(in & below) - popcount(out & below);
    ++s.counters[level * s.copies];
  }
}

// Counts windows through a table of prefix counts, eight at a time.
struct TableCount {
  // Several lengths are judged from the bit streams (see
  // MultiScanState::prefixBytes).
  static constexpr bool kCountsFromPrefixBytes = false;
  static constexpr bool kPreparesSteps = false;

  static void count(const ScanState& s, std::uint64_t in, std::uint64_t out,
                    std::uint64_t clean) {
    if (clean == ~0ULL) {
      if (s.copies == 4) {
        countAll<4>(s, in, out);
      } else {
        countAll<1>(s, in, out);
      }
    } else if (clean != 0) {
      countSome(s, in, out, clean);
    }
  }
};

// kStartPlanes.of[v][b]: bit b of v in every bit, for v from 0 to 15.
struct StartPlanes {
  std::uint64_t of[16][4];
  constexpr StartPlanes() : of() {
    for (unsigned v = 0; v < 16; ++v) {
      for (unsigned b = 0; b < 4; ++b) of[v][b] = (v >> b) & 1 ? ~0ULL : 0;
    }
  }
};
constexpr StartPlanes kStartPlanes;

// Counts windows level by level, sixteen neighbouring levels at a time,
// from the bit planes of each window's level. `Bits` supplies
// countWalk(at, highest, in, out, start, clean) (PlaneCount::countWalk, or a
// kernel's own); PlaneCount::countWalk needs prefixXor(x), whose bit i is the
// XOR of bits 0 to i of x, and addSixteen(at, plane, counted), which adds to
// at[l], for l from 0 to 15, the windows of `counted` whose level is l in
// the planes (PlaneCount::addSixteen, or a kernel's own).
//
// Between window i and window i + 1 the level moves by in_i - out_i. Taken
// modulo 16, bit 0 of the level flips at every move, bit 1 at the moves that
// carry out of bit 0 (up from odd, down from even), and so on: each bit plane
// of all 64 levels is one prefix XOR of the moves that reach it. A move that
// would carry out of bit 3 leaves the 16 levels; the windows before it are
// counted and the walk starts again from there.
template <class Bits>
struct PlaneCount {
  // Several lengths are judged from the bit streams (see
  // MultiScanState::prefixBytes).
  static constexpr bool kCountsFromPrefixBytes = false;
  static constexpr bool kPreparesSteps = false;

  static void count(const ScanState& s, std::uint64_t in, std::uint64_t out,
                    std::uint64_t clean) {
    if (clean == 0) return;
    const std::int64_t v = static_cast<std::int64_t>(s.gcCount);
    const unsigned reach = countFrom(s, v, in, out, clean);
    if (reach != 64) countRest(s, v, in, out, clean, reach);
  }

  // Counts the windows of `clean` from window 0, at level v, until the walk
  // leaves the 16 levels; returns the windows judged (see countWalk).
  static unsigned countFrom(const ScanState& s, std::int64_t v,
                            std::uint64_t in, std::uint64_t out,
                            std::uint64_t clean) {
    // The 16 levels counted, from `base`, are centred on the middle of the
    // walk's two ends, hold window 0 and are kept inside the histogram.
    const std::int64_t top = static_cast<std::int64_t>(s.fragLen);
    const std::int64_t drift = static_cast<std::int64_t>(popcount(in)) -
                               static_cast<std::int64_t>(popcount(out));
    std::int64_t base = v - 8 + (drift >> 1);
    if (static_cast<std::uint64_t>(v - base) > 15 || base < 0 ||
        base > top - 15) {
      base = base > v ? v : base < v - 15 ? v - 15 : base;
      base = base > top - 15 ? top - 15 : base;
      base = base < 0 ? 0 : base;
    }
    return Bits::countWalk(s.counters + base, top - base, in, out,
                           static_cast<unsigned>(v - base), clean);
  }

  // Counts the windows after the first `reach`, the walk having left the 16
  // levels there: each time from where it left.
  __attribute__((noinline)) static void countRest(
      const ScanState& s, std::int64_t v, std::uint64_t in, std::uint64_t out,
      std::uint64_t clean, unsigned reach) {
    while (reach != 64) {
      const std::uint64_t passed = lowMask(reach);
      v += static_cast<std::int64_t>(popcount(in & passed)) -
           static_cast<std::int64_t>(popcount(out & passed));
      in >>= reach;
      out >>= reach;
      clean >>= reach;
      if (clean == 0) return;
      reach = countFrom(s, v, in, out, clean);
    }
  }

  // Counts into at[l], for l from 0 to 15 and at most `highest`, the
  // windows of `clean` at level l, window 0 being at `start` (0 to 15), up
  // to the first window whose successor leaves the 16 levels. Returns the
  // number of windows judged: 64, or that window's index + 1.
  static unsigned countWalk(std::uint64_t* at, std::int64_t highest,
                            std::uint64_t in, std::uint64_t out, unsigned start,
                            std::uint64_t clean) {
    std::uint64_t plane[4];
    std::uint64_t carries = in ^ out;
    for (unsigned b = 0; b < 4; ++b) {
      plane[b] = (Bits::prefixXor(carries) << 1) ^ kStartPlanes.of[start][b];
      // An up move carries where the bit is 1, a down move where it is 0.
      carries &= ~(plane[b] ^ in);
    }
    const unsigned reach = walkReach(carries);
    const std::uint64_t counted = clean & lowMask(reach);
    if (highest >= 15) {
      Bits::addSixteen(at, plane, counted);
    } else {
      addLevels(at, plane, counted, static_cast<unsigned>(highest));
    }
    return reach;
  }

  // The windows judged, given the moves out of the 16 levels: those from
  // the last window don't count, its successor belonging to the next step.
  static unsigned walkReach(std::uint64_t escapes) {
    escapes &= ~0ULL >> 1;
    return escapes == 0 ? 64 : __builtin_ctzll(escapes) + 1;
  }

  static void addSixteen(std::uint64_t* at, const std::uint64_t (&plane)[4],
                         std::uint64_t counted) {
    addLevels(at, plane, counted, 15);
  }

  // Adds to at[l], for l from 0 to `highest`, the windows of `counted`
  // whose level is l in the planes.
  static void addLevels(std::uint64_t* at, const std::uint64_t (&plane)[4],
                        std::uint64_t counted, unsigned highest) {
    for (unsigned l = 0; l <= highest; ++l) {
      std::uint64_t level = counted;
      for (unsigned b = 0; b < 4; ++b) {
        level &= (l >> b) & 1 ? plane[b] : ~plane[b];
      }
      at[l] += popcount(level);
    }
  }
};

// Judges the `n` windows (1 to 64) from `start`; the stream holds every
// position they reach and the one after each. ALIGNED: `start` is a
// multiple of 64 and n is 64.
template <class Ops, bool ALIGNED = false>
ALWAYS_INLINE void judgeWindows(ScanState& s, unsigned n) {
  const std::uint64_t f = s.fragLen;
  const std::uint64_t t0 = s.start;
  const std::uint64_t valid = ALIGNED ? ~0ULL : lowMask(n);
  const std::uint64_t out = ALIGNED
                                ? s.gcBits[(t0 >> 6) & s.ringMask]
                                : streamWord(s.gcBits, s.ringMask, t0) & valid;
  const std::uint64_t in = streamWord(s.gcBits, s.ringMask, t0 + f) & valid;
  const std::uint64_t badIn = streamWord(s.badBits, s.ringMask, t0 + f) & valid;

  // Window t0 + i holds positions t0 + i to t0 + i + f - 1. The last non-base
  // before t0 + f rules out the windows up to it; a non-base entering at
  // t0 + f + j rules out the windows that start from j + 1 to j + f.
  std::uint64_t clean = valid;
  if (s.lastBad >= t0) {
    const std::uint64_t blocked = s.lastBad - t0 + 1;
    clean &= blocked >= 64 ? 0 : ~lowMask(static_cast<unsigned>(blocked));
  }
  if (badIn != 0) {
    if (f >= 64) {
      clean &= lowMask(__builtin_ctzll(badIn) + 1);
    } else {
      clean &= ~smear(badIn << 1, f);
    }
    s.lastBad = t0 + f + 63 - __builtin_clzll(badIn);
  }

  Ops::count(s, in, out, clean);
  s.gcCount += popcount(in);
  s.gcCount -= popcount(out);
  s.start = t0 + n;
}

// Appends `count` positions to the streams; `gc` and `bad` have no bits at
// or above `count`. The word after the last one written is always rewritten,
// so the bits at and above `written` are 0 and a new position can be ORed
// in (startFile sets this up).
inline void appendStream(ScanState& s, std::uint64_t gc, std::uint64_t bad,
                         unsigned count) {
  const std::uint64_t i = (s.written >> 6) & s.ringMask;
  const std::uint64_t j = (i + 1) & s.ringMask;
  const unsigned off = s.written & 63;
  s.gcBits[i] |= gc << off;
  s.badBits[i] |= bad << off;
  s.gcBits[j] = (gc >> 1) >> (63 - off);
  s.badBits[j] = (bad >> 1) >> (63 - off);
  if (bad != 0) s.lastBadWritten = s.written + 63 - __builtin_clzll(bad);
  s.written += count;
}

// Writes `words` words (1 or more) of one stream, `from`, into a ring of
// `ringMask + 1` words from stream position `written`, the bits past
// `positions` in the last word left out. Word k of `from` goes into ring
// words i + k and i + k + 1 (from i, the word `written` is in), shifted up by
// `written`'s offset in its word; the word after the last one written is
// always rewritten. Runs of whole words are shifted in contiguous pieces,
// which the compiler turns into vector steps.
inline void appendStreamWords(std::uint64_t* ring, std::uint64_t ringMask,
                              std::uint64_t written, const std::uint64_t* from,
                              std::uint64_t positions) {
  const std::uint64_t words = (positions + 63) / 64;
  const std::uint64_t i = (written >> 6) & ringMask;
  const unsigned off = written & 63;
  std::uint64_t last = from[words - 1];
  if ((positions & 63) != 0) last &= lowMask(positions & 63);
  // Two shifts, so that an offset of 0 carries nothing.
  const auto carry = [off](std::uint64_t w) { return (w >> 1) >> (63 - off); };
  if (words == 1) {
    ring[i] |= last << off;
    ring[(i + 1) & ringMask] = carry(last);
    return;
  }
  ring[i] |= from[0] << off;
  // Words 1 to words - 2, in the ring up to its end, then from its start.
  const std::uint64_t ringWords = ringMask + 1;
  const std::uint64_t untilWrap =
      ringWords - i < words - 1 ? ringWords - i : words - 1;
  std::uint64_t* at = ring + i;
  for (std::uint64_t k = 1; k < untilWrap; ++k) {
    at[k] = (from[k] << off) | carry(from[k - 1]);
  }
  const std::uint64_t back = ringWords - i;
  for (std::uint64_t k = untilWrap; k < words - 1; ++k) {
    ring[k - back] = (from[k] << off) | carry(from[k - 1]);
  }
  ring[(i + words - 1) & ringMask] = (last << off) | carry(from[words - 2]);
  ring[(i + words) & ringMask] = carry(last);
}

// Appends `positions` positions given as words of the two streams, 64 to a
// word (bits past `positions` in the last word ignored), to the rings of
// `ringMask + 1` words from stream position `written`, and moves
// `lastBadWritten` to the last non-base among them; returns the new
// `written`. Words of the non-base stream that are all 0 (nearly always)
// are not read again: their ring words are cleared, or left as they are
// when no non-base is left in the ring.
inline std::uint64_t appendWords(std::uint64_t* gcRing, std::uint64_t* badRing,
                                 std::uint64_t ringMask, std::uint64_t written,
                                 std::uint64_t& lastBadWritten,
                                 const std::uint64_t* gc,
                                 const std::uint64_t* bad,
                                 std::uint64_t positions) {
  if (positions == 0) return written;
  appendStreamWords(gcRing, ringMask, written, gc, positions);
  const std::uint64_t words = (positions + 63) / 64;
  std::uint64_t lastWord = bad[words - 1];
  if ((positions & 63) != 0) lastWord &= lowMask(positions & 63);
  std::uint64_t anyBad = lastWord;
  for (std::uint64_t k = 0; k + 1 < words; ++k) anyBad |= bad[k];
  if (anyBad != 0) {
    appendStreamWords(badRing, ringMask, written, bad, positions);
    // The last word that holds one.
    std::uint64_t k = words - 1;
    std::uint64_t w = lastWord;
    while (w == 0) w = bad[--k];
    lastBadWritten = written + 64 * k + 63 - __builtin_clzll(w);
  } else if ((lastBadWritten >> 6) + ringMask + 1 >= (written >> 6) + 1) {
    // A non-base may be left in a ring word: the ring words past the one
    // `written` is in, through the word after the last one written, become
    // 0; that one keeps its bits below `written`. (Once the last non-base is
    // a whole ring behind, every word of the ring holds 0: the ring's words
    // are the last ones written, all of them in this file.)
    const std::uint64_t first = ((written >> 6) + 1) & ringMask;
    const std::uint64_t beforeWrap =
        ringMask + 1 - first < words ? ringMask + 1 - first : words;
    std::memset(badRing + first, 0, beforeWrap * sizeof *badRing);
    std::memset(badRing, 0, (words - beforeWrap) * sizeof *badRing);
  }
  return written + positions;
}

// Appends one chunk to the streams: the bytes of `p` whose bits are set in
// `valid` (the low bits; all 64 but at the end of a block).
template <class Ops>
ALWAYS_INLINE void appendChunk(ScanState& s, const unsigned char* p,
                               std::uint64_t valid) {
  const ByteMasks m = Ops::classify(p);
  const std::uint64_t nl = m.nl & valid;
  const std::uint64_t lineStart = (nl << 1) | (s.atLineStart ? 1 : 0);
  const std::uint64_t headStarts = m.gt & lineStart & valid;
  std::uint64_t keep = valid & ~nl;
  if (s.inHeader || headStarts != 0) keep &= ~headerMask(s, nl, headStarts);
  const unsigned last = 63 - __builtin_clzll(valid);
  s.atLineStart = (nl >> last) & 1;

  const unsigned count = keptCount(keep);
  if (s.fragLen == 0) {
    // Every position starts an empty window with no G/C base.
    s.gcHistogram[0] += count;
    return;
  }
  std::uint64_t gc = m.gc & keep;
  std::uint64_t bad = ~m.base & keep;
  if (keep != ~0ULL) Ops::compact(keep, gc, bad);
  appendStream(s, gc, bad, count);
}

// Counts the windows of the steps of s.fragLen from s.start to `end` (a
// multiple of 64 further) in the ring of G/C words `gcRing`, every one of
// them clean, and moves s.start to `end`. The G/C bits entering them are a
// word of the ring shifted by the same offset at every step: each ring word
// is read once, kept for the next step's low bits.
template <class Ops>
ALWAYS_INLINE void countCleanSteps(ScanState& s, const std::uint64_t* gcRing,
                                   std::uint64_t ringMask, std::uint64_t end) {
  const unsigned off = (s.start + s.fragLen) & 63;
  std::uint64_t next = (s.start + s.fragLen) >> 6;
  std::uint64_t low = gcRing[next & ringMask];
  // The bits entering and leaving the windows of the step from t0.
  const auto enter = [&] {
    ++next;
    const std::uint64_t high = gcRing[next & ringMask];
    // Two shifts, so that an offset of 0 takes nothing from `high`.
    const std::uint64_t in = (low >> off) | ((high << 1) << (63 - off));
    low = high;
    return in;
  };
  const auto leave = [&](std::uint64_t t0) {
    return gcRing[(t0 >> 6) & ringMask];
  };
  if constexpr (Ops::kPreparesSteps) {
    // Each step's first part is run a step ahead. Past the last step, it
    // reads ring words that are not used (the ring's indices wrap).
    std::uint64_t in = enter();
    std::uint64_t out = leave(s.start);
    auto prepared = Ops::prepare(in, out);
    for (std::uint64_t t0 = s.start; t0 != end; t0 += 64) {
      const std::uint64_t nextIn = enter();
      const std::uint64_t nextOut = leave(t0 + 64);
      const auto nextPrepared = Ops::prepare(nextIn, nextOut);
      Ops::countPrepared(s, prepared, in, out, ~0ULL);
      s.gcCount += popcount(in);
      s.gcCount -= popcount(out);
      in = nextIn;
      out = nextOut;
      prepared = nextPrepared;
    }
  } else {
    for (std::uint64_t t0 = s.start; t0 != end; t0 += 64) {
      const std::uint64_t in = enter();
      const std::uint64_t out = leave(t0);
      Ops::count(s, in, out, ~0ULL);
      s.gcCount += popcount(in);
      s.gcCount -= popcount(out);
    }
  }
  s.start = end;
}

// Judges 64 windows at a time while the streams hold them and the position
// after each. The steps start at multiples of 64, so that the positions
// leaving the windows are a word of the stream: a block that ended with a
// partial step is brought back into line first.
template <class Ops>
ALWAYS_INLINE void judgeSteps(ScanState& s) {
  const unsigned misaligned = s.start & 63;
  if (misaligned != 0) {
    if (s.written - s.start < s.fragLen + 64 - misaligned) return;
    judgeWindows<Ops>(s, 64 - misaligned);
  }
  if (s.written - s.start < s.fragLen + 64) return;
  const std::uint64_t end =
      s.start + (s.written - s.start - s.fragLen) / 64 * 64;
  if (s.lastBadWritten < s.start) {
    // Nearly always: no non-base enters any of these windows and none is
    // left in them (lastBad is at most lastBadWritten), so every window is
    // judged clean with no bookkeeping.
    countCleanSteps<Ops>(s, s.gcBits, s.ringMask, end);
    return;
  }
  while (s.start != end) judgeWindows<Ops, true>(s, 64);
}

// Judges every window whose next position has been read, so that a block
// leaves nothing pending.
template <class Ops>
inline void judgePending(ScanState& s) {
  if (s.fragLen > 0 && s.written - s.start > s.fragLen) {
    judgeWindows<Ops>(s,
                      static_cast<unsigned>(s.written - s.start - s.fragLen));
  }
}

template <class Ops>
void scanBytes(ScanState& state, const unsigned char* data, std::size_t size) {
  // A copy of its own that counter updates cannot alias, so that the
  // compiler keeps the state in registers through the loops.
  ScanState s = state;
  // A stretch of chunks is appended, then its windows are judged: two
  // small loops, whose steps overlap better than one big one.
  while (size >= 64) {
    const std::size_t stretch =
        size < STRETCH_BYTES ? size & ~std::size_t{63} : STRETCH_BYTES;
    const unsigned char* const end = data + stretch;
    for (; data != end; data += 64) appendChunk<Ops>(s, data, ~0ULL);
    size -= stretch;
    judgeSteps<Ops>(s);
  }
  if (size > 0) {
    alignas(64) unsigned char tail[64] = {};
    std::memcpy(tail, data, size);
    appendChunk<Ops>(s, tail, lowMask(static_cast<unsigned>(size)));
    judgeSteps<Ops>(s);
  }
  judgePending<Ops>(s);
  state = s;
}

// Appends `positions` positions given as bit streams, 64 to a word, and
// judges the windows they complete.
template <class Ops>
void scanBits(ScanState& state, const std::uint64_t* gc,
              const std::uint64_t* bad, std::uint64_t positions) {
  ScanState s = state;
  if (s.fragLen == 0) {
    s.gcHistogram[0] += positions;
    state = s;
    return;
  }
  // A stretch of words is appended, then its windows are judged, as for
  // text.
  while (positions > 0) {
    std::uint64_t stretch =
        positions < STRETCH_BYTES ? positions : STRETCH_BYTES;
    positions -= stretch;
    s.written = appendWords(s.gcBits, s.badBits, s.ringMask, s.written,
                            s.lastBadWritten, gc, bad, stretch);
    gc += stretch / 64;
    bad += stretch / 64;
    judgeSteps<Ops>(s);
  }
  judgePending<Ops>(s);
  state = s;
}

// Classifies FASTA sequence text into the two bit streams, from bit 0 of `gc`
// and `bad`, up to the end of `data` or the first header start ('>' at a line
// start), whichever comes first. Line feeds drop out; every other byte is a
// position. Returns the bytes consumed and sets `positions`.
template <class Ops>
std::size_t classifyBytes(bool& atLineStart, const unsigned char* data,
                          std::size_t size, std::uint64_t* gc,
                          std::uint64_t* bad, std::uint64_t* positions) {
  std::uint64_t words = 0;  // words of the streams stored
  unsigned fill = 0;        // positions in the word being filled
  std::uint64_t fillGc = 0, fillBad = 0;
  std::size_t done = 0;
  bool lineStart = atLineStart;
  while (done < size) {
    const std::size_t left = size - done;
    const unsigned char* p = data + done;
    alignas(64) unsigned char tail[64];
    std::uint64_t valid = ~0ULL;
    if (left < 64) {
      std::memset(tail, 0, sizeof tail);
      std::memcpy(tail, p, left);
      p = tail;
      valid = lowMask(static_cast<unsigned>(left));
    }
    const ByteMasks m = Ops::classify(p);
    const std::uint64_t nl = m.nl & valid;
    const std::uint64_t heads =
        m.gt & ((nl << 1) | (lineStart ? 1 : 0)) & valid;
    if (heads != 0) valid = lowMask(__builtin_ctzll(heads));
    const std::uint64_t keep = valid & ~nl;
    std::uint64_t g = m.gc & keep;
    std::uint64_t b = ~m.base & keep;
    if (keep != ~0ULL) Ops::compact(keep, g, b);
    const unsigned count = popcount(keep);
    // The word being filled is held in registers and stored once full.
    fillGc |= g << fill;
    fillBad |= b << fill;
    if (fill + count >= 64) {
      gc[words] = fillGc;
      bad[words] = fillBad;
      ++words;
      // Two shifts, so that a fill of 0 carries nothing.
      fillGc = (g >> 1) >> (63 - fill);
      fillBad = (b >> 1) >> (63 - fill);
      fill = fill + count - 64;
    } else {
      fill += count;
    }
    done += popcount(valid);
    if (heads != 0) {
      // The header's '>' starts a line.
      lineStart = true;
      break;
    }
    lineStart = (nl >> (63 - __builtin_clzll(valid))) & 1;
  }
  if (fill > 0) {
    gc[words] = fillGc;
    bad[words] = fillBad;
  }
  atLineStart = lineStart;
  *positions = words * 64 + fill;
  return done;
}

}  // namespace
}  // namespace scan
}  // namespace gcwindow

// Defines a kernel's three entry points, scan<Name>Text, scan<Name>Bits and
// classify<Name>Text, from its Ops.
#define SCAN_KERNEL_ENTRY_POINTS(Name, Ops)                                \
  void gcwindow::scan::scan##Name##Text(                                   \
      ScanState& state, const unsigned char* data, std::size_t size) {     \
    scanBytes<Ops>(state, data, size);                                     \
  }                                                                        \
  void gcwindow::scan::scan##Name##Bits(                                   \
      ScanState& state, const std::uint64_t* gc, const std::uint64_t* bad, \
      std::uint64_t positions) {                                           \
    scanBits<Ops>(state, gc, bad, positions);                              \
  }                                                                        \
  std::size_t gcwindow::scan::classify##Name##Text(                        \
      bool& lineStart, const unsigned char* data, std::size_t size,        \
      std::uint64_t* gc, std::uint64_t* bad, std::uint64_t* positions) {   \
    return classifyBytes<Ops>(lineStart, data, size, gc, bad, positions);  \
  }

#endif  // GCWINDOW_SCAN_SCANKERNELIMPL_H_
