// The window scan, written once and built by each kernel's source file with
// that kernel's instruction set. `Ops` supplies the steps that differ:
//
//   classify(p): the ByteMasks of the 64 bytes at p.
//   compact(keep, a, b): drops the bits of a and b where keep is 0, packing
//     the rest down.
//   count(s, in, out, clean): counts the windows of `clean` among the 64
//     from s.start (TableCount below, or a kernel's own).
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

inline unsigned popcount(std::uint64_t x) { return __builtin_popcountll(x); }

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
  if (off == 0) return ring[i];
  return (ring[i] >> off) | (ring[(i + 1) & mask] << (64 - off));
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
  // Byte i of steps[g] is 8 + (G/C entered - G/C left) before window 8g + i,
  // times COPIES: the counter offset from the level 8 below window 8g's.
  alignas(64) unsigned char steps[64];
  std::int64_t levels[8];
  std::int64_t v = static_cast<std::int64_t>(s.gcCount);
  for (unsigned g = 0; g < 8; ++g) {
    const unsigned bi = (in >> (8 * g)) & 0xff;
    const unsigned bo = (out >> (8 * g)) & 0xff;
    const std::uint64_t d =
        (kPrefix.of[bi] + 0x0808080808080808ULL - kPrefix.of[bo]) *
        COPIES;  // bytes stay below 64: no carries between them
    std::memcpy(steps + 8 * g, &d, 8);
    levels[g] = v;
    v += static_cast<std::int64_t>(popcount(bi)) - popcount(bo);
  }
  // Window i goes to copy i % COPIES of its level.
  for (unsigned g = 0; g < 8; ++g) {
    const std::int64_t first = (levels[g] - 8) * COPIES;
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

// Judges the `n` windows (1 to 64) from `start`, given the G/C bits of the
// positions leaving them (`out`, from `start`) and the G/C and non-base bits
// of those entering them (`in` and `badIn`, from start + fragLen), each
// with no bit at or above `n`.
template <class Ops>
inline void judgeWords(ScanState& s, unsigned n, std::uint64_t out,
                       std::uint64_t in, std::uint64_t badIn) {
  const std::uint64_t f = s.fragLen;
  const std::uint64_t t0 = s.start;
  const std::uint64_t valid = lowMask(n);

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

// Judges the `n` windows (1 to 64) from `start`; the stream holds every
// position they reach and the one after each.
template <class Ops>
inline void judgeWindows(ScanState& s, unsigned n) {
  const std::uint64_t f = s.fragLen;
  const std::uint64_t t0 = s.start;
  const std::uint64_t valid = lowMask(n);
  judgeWords<Ops>(s, n, streamWord(s.gcBits, s.ringMask, t0) & valid,
                  streamWord(s.gcBits, s.ringMask, t0 + f) & valid,
                  streamWord(s.badBits, s.ringMask, t0 + f) & valid);
}

// Appends `count` positions to the streams.
inline void appendStream(ScanState& s, std::uint64_t gc, std::uint64_t bad,
                         unsigned count) {
  const std::uint64_t i = (s.written >> 6) & s.ringMask;
  const unsigned off = s.written & 63;
  if (off == 0) {
    s.gcBits[i] = gc;
    s.badBits[i] = bad;
  } else {
    s.gcBits[i] = (s.gcBits[i] & lowMask(off)) | (gc << off);
    s.badBits[i] = (s.badBits[i] & lowMask(off)) | (bad << off);
    if (off + count > 64) {
      const std::uint64_t j = (i + 1) & s.ringMask;
      s.gcBits[j] = gc >> (64 - off);
      s.badBits[j] = bad >> (64 - off);
    }
  }
  s.written += count;
}

// Scans one chunk: the bytes of `p` whose bits are set in `valid` (the low
// bits; all 64 but at the end of a block).
template <class Ops>
inline void scanChunk(ScanState& s, const unsigned char* p,
                      std::uint64_t valid) {
  const ByteMasks m = Ops::classify(p);
  const std::uint64_t nl = m.nl & valid;
  const std::uint64_t lineStart = (nl << 1) | (s.atLineStart ? 1 : 0);
  const std::uint64_t headStarts = m.gt & lineStart & valid;
  std::uint64_t keep = valid & ~nl;
  if (s.inHeader || headStarts != 0) keep &= ~headerMask(s, nl, headStarts);
  const unsigned last = 63 - __builtin_clzll(valid);
  s.atLineStart = (nl >> last) & 1;

  const unsigned count = popcount(keep);
  if (s.fragLen == 0) {
    // Every position starts an empty window with no G/C base.
    s.gcHistogram[0] += count;
    return;
  }
  std::uint64_t gc = m.gc & keep;
  std::uint64_t bad = ~m.base & keep;
  if (keep != ~0ULL) Ops::compact(keep, gc, bad);
  appendStream(s, gc, bad, count);
  while (s.written - s.start >= s.fragLen + 64) judgeWindows<Ops>(s, 64);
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
  // compiler keeps the state in registers through the loop.
  ScanState s = state;
  while (size >= 64) {
    scanChunk<Ops>(s, data, ~0ULL);
    data += 64;
    size -= 64;
  }
  if (size > 0) {
    alignas(64) unsigned char tail[64] = {};
    std::memcpy(tail, data, size);
    scanChunk<Ops>(s, tail, lowMask(static_cast<unsigned>(size)));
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
  // Every scan leaves exactly fragLen positions written past the next window
  // (judgePending), so each whole word appended completes the 64 windows
  // whose entering positions it holds: they are judged from the word itself,
  // and only the leaving positions' G/C bits are read back from the ring.
  // The non-base bits of a position are read only by the scan that appends
  // it, so they need not go to the ring here. The ring's partial word is
  // carried in registers rather than read back, so no step waits on the
  // store of the one before.
  if (s.written - s.start == s.fragLen && positions >= 64) {
    std::uint64_t* const gcRing = s.gcBits;
    const unsigned off = s.written & 63;
    std::uint64_t i = (s.written >> 6) & s.ringMask;
    std::uint64_t gcCarry = gcRing[i] & lowMask(off);
    for (; positions >= 64; ++gc, ++bad, positions -= 64) {
      const std::uint64_t g = *gc;
      const std::uint64_t b = *bad;
      const std::uint64_t next = (i + 1) & s.ringMask;
      gcRing[i] = gcCarry | (g << off);
      gcCarry = off == 0 ? 0 : g >> (64 - off);
      gcRing[next] = gcCarry;
      i = next;
      s.written += 64;
      judgeWords<Ops>(s, 64, streamWord(gcRing, s.ringMask, s.start), g, b);
    }
  }
  for (; positions > 0; ++gc, ++bad) {
    const unsigned count =
        positions >= 64 ? 64 : static_cast<unsigned>(positions);
    const std::uint64_t valid = lowMask(count);
    appendStream(s, *gc & valid, *bad & valid, count);
    while (s.written - s.start >= s.fragLen + 64) judgeWindows<Ops>(s, 64);
    positions -= count;
  }
  judgePending<Ops>(s);
  state = s;
}

}  // namespace
}  // namespace scan
}  // namespace gcwindow

// Defines a kernel's two entry points, scan<Name>Text and scan<Name>Bits, from
// its Ops.
#define SCAN_KERNEL_ENTRY_POINTS(Name, Ops)                                \
  void gcwindow::scan::scan##Name##Text(                                   \
      ScanState& state, const unsigned char* data, std::size_t size) {     \
    scanBytes<Ops>(state, data, size);                                     \
  }                                                                        \
  void gcwindow::scan::scan##Name##Bits(                                   \
      ScanState& state, const std::uint64_t* gc, const std::uint64_t* bad, \
      std::uint64_t positions) {                                           \
    scanBits<Ops>(state, gc, bad, positions);                              \
  }

#endif  // GCWINDOW_SCAN_SCANKERNELIMPL_H_
