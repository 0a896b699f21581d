// The window scan of several fragment lengths at once, written once and built
// by each kernel's source file with that kernel's instruction set, beside the
// one-length scan of ScanKernelImpl.h, whose steps it reuses: the positions
// are stored once in one ring, and at each step the 64 windows of every
// length that start at the same stream position are judged together, the
// G/C bits leaving them read once. Included only by the ScanKernel*.cpp
// files, after ScanKernelImpl.h, each of which ends with one
// SCAN_MANY_ENTRY_POINTS line.
#ifndef GCWINDOW_SCAN_MULTISCANIMPL_H_
#define GCWINDOW_SCAN_MULTISCANIMPL_H_

#include "scan/ScanKernelImpl.h"

namespace gcwindow {
namespace scan {
namespace {

// Judges the windows of `valid` (the low bits) among the 64 of length
// s.fragLen from stream position `t0`, whose leaving G/C bits are `out`
// (`outCount` of them).
template <class Ops>
inline void judgeLength(ScanState& s, const MultiScanState& m, std::uint64_t t0,
                        std::uint64_t valid, std::uint64_t out,
                        unsigned outCount) {
  const std::uint64_t f = s.fragLen;
  const std::uint64_t in = streamWord(m.gcBits, m.ringMask, t0 + f) & valid;
  const std::uint64_t badIn = streamWord(m.badBits, m.ringMask, t0 + f) & valid;
  // As judgeWindows: the last non-base before t0 + f, and those entering.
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
  s.gcCount -= outCount;
}

// Counts the windows of s.fragLen from s.start to `end`, every one clean:
// from the prefix bytes when the kernel takes them and has them, otherwise
// from the ring of G/C words.
template <class Ops>
inline void countCleanMany(ScanState& s, const MultiScanState& m,
                           std::uint64_t end) {
  if constexpr (Ops::kCountsFromPrefixBytes) {
    if (m.prefixBytes != nullptr) {
      Ops::countLevelBytes(s, m, end);
      return;
    }
  }
  countCleanSteps<Ops>(s, m.gcBits, m.ringMask, end);
}

template <class Ops>
void scanMany(MultiScanState& state, const std::uint64_t* gc,
              const std::uint64_t* bad, std::uint64_t positions) {
  MultiScanState m = state;
  // As the one-length scan: a stretch of words is appended, then its
  // windows are judged, two small loops whose steps overlap better than one
  // big one. The windows of the stretch are judged a length at a time, each
  // length's state a local copy that counter updates cannot alias, so that
  // it stays in registers. The steps start at multiples of 64: the bits
  // leaving the windows are a word of the ring.
  while (positions > 0) {
    const std::uint64_t stretch =
        positions < STRETCH_BYTES ? positions : STRETCH_BYTES;
    positions -= stretch;
    m.written = appendWords(m.gcBits, m.badBits, m.ringMask, m.written,
                            m.lastBadWritten, gc, bad, stretch);
    gc += stretch / 64;
    bad += stretch / 64;
    if (m.written - m.start < m.span + 64) continue;
    const std::uint64_t end =
        m.start + (m.written - m.start - m.span) / 64 * 64;
    if constexpr (Ops::kCountsFromPrefixBytes) {
      if (m.prefixBytes != nullptr) Ops::writePrefixBytes(m);
    }
    // Nearly always no position of these steps' windows, at any length, is
    // a non-base (every length's lastBad is at most lastBadWritten): then
    // every window is clean, with no bookkeeping.
    const bool clean = m.lastBadWritten < m.start;
    for (unsigned k = 0; k < m.count; ++k) {
      ScanState s = m.lengths[k];
      if (clean) {
        s.start = m.start;
        countCleanMany<Ops>(s, m, end);
      } else {
        for (std::uint64_t t0 = m.start; t0 != end; t0 += 64) {
          const std::uint64_t out = m.gcBits[(t0 >> 6) & m.ringMask];
          judgeLength<Ops>(s, m, t0, ~0ULL, out, popcount(out));
        }
      }
      m.lengths[k] = s;
    }
    m.start = end;
  }
  state = m;
}

template <class Ops>
void finishMany(MultiScanState& m) {
  for (unsigned k = 0; k < m.count; ++k) {
    ScanState& s = m.lengths[k];
    for (std::uint64_t t0 = m.start; m.written - t0 > s.fragLen;) {
      const std::uint64_t left = m.written - t0 - s.fragLen;
      const unsigned n = left >= 64 ? 64 : static_cast<unsigned>(left);
      const std::uint64_t valid = lowMask(n);
      const std::uint64_t out = streamWord(m.gcBits, m.ringMask, t0) & valid;
      judgeLength<Ops>(s, m, t0, valid, out, popcount(out));
      t0 += n;
    }
  }
}

}  // namespace
}  // namespace scan
}  // namespace gcwindow

// Defines a kernel's entry points for several lengths, scan<Name>Many and
// finish<Name>Many, from its Ops.
#define SCAN_MANY_ENTRY_POINTS(Name, Ops)                          \
  void gcwindow::scan::scan##Name##Many(                           \
      MultiScanState& state, const std::uint64_t* gc,              \
      const std::uint64_t* bad, std::uint64_t positions) {         \
    scanMany<Ops>(state, gc, bad, positions);                      \
  }                                                                \
  void gcwindow::scan::finish##Name##Many(MultiScanState& state) { \
    finishMany<Ops>(state);                                        \
  }

#endif  // GCWINDOW_SCAN_MULTISCANIMPL_H_
