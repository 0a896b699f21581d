/*
 * Reads per-bin ratios and summary figures off a BiasBins. A local helper turns both sides into
 * percent shares; the dropouts and the total variation use it, and all return 0 when either side
 * is empty. steadyRange scans the raw per-bin ratios for the widest steady run.
 */
#include "counts/BiasBins.h"

#include <cmath>

#include "counts/PoissonInterval.h"

namespace gcwindow {
namespace {

// The shares, in percent, of each side, or false when a side is empty.
bool shares(const BiasBins& bins, double* observed, double* expected) {
  const double o = static_cast<double>(bins.observedTotal());
  const double e = bins.expectedTotal();
  // Either total at zero would divide by zero below, so callers return 0 instead.
  if (o <= 0 || e <= 0) return false;
  for (int b = 0; b < GC_BINS; ++b) {
    observed[b] = 100 * static_cast<double>(bins.observed[b]) / o;
    expected[b] = 100 * bins.expected[b] / e;
  }
  return true;
}

double dropout(const BiasBins& bins, int first, int last) {
  double o[GC_BINS];
  double e[GC_BINS];
  if (!shares(bins, o, e)) return 0;
  double sum = 0;
  // Only shortfalls count: with an expected share of 5% and an observed one of 3%, the bin adds 2
  // points, while an observed share above the expected one adds nothing.
  for (int b = first; b <= last; ++b) sum += std::fmax(0, e[b] - o[b]);
  return sum;
}

}  // namespace

int gcPercent(std::uint64_t gc, int fragLen) {
  // round(100 * gc / fragLen), halves up: floor((200 gc + fragLen) /
  // (2 fragLen)). 200 * 2^31 + 2^31 stays far below 2^64.
  const std::uint64_t length = static_cast<std::uint64_t>(fragLen);
  // For example, gc 1 of fragLen 8 gives (200 + 8) / 16 = 13, and gc 8 gives (1600 + 8) / 16 =
  // 100.
  return static_cast<int>((200 * gc + length) / (2 * length));
}
std::uint64_t BiasBins::observedTotal() const {
  std::uint64_t sum = 0;
  for (const std::uint64_t n : observed) sum += n;
  return sum;
}

double BiasBins::expectedTotal() const {
  double sum = 0;
  for (const double n : expected) sum += n;
  return sum;
}

BinRatio binRatio(const BiasBins& bins, int percent) {
  BinRatio r;
  const double e = bins.expected[percent];
  // The negated test also rejects NaN, leaving the ratio undefined.
  if (!(e > 0)) return r;
  const std::uint64_t o = bins.observed[percent];
  // The interval comes from the observed count and is scaled by the same E_b as the ratio.
  const Interval95 interval = poissonInterval(o);
  r.defined = true;
  r.ratio = static_cast<double>(o) / e;
  r.low = interval.low / e;
  r.high = interval.high / e;
  return r;
}

double atDropout(const BiasBins& bins) { return dropout(bins, 0, 50); }

double gcDropout(const BiasBins& bins) { return dropout(bins, 51, 100); }

double totalVariation(const BiasBins& bins) {
  double o[GC_BINS];
  double e[GC_BINS];
  if (!shares(bins, o, e)) return 0;
  double sum = 0;
  for (int b = 0; b < GC_BINS; ++b) sum += std::fabs(o[b] - e[b]);
  // Each side's shares sum to 100, so the absolute differences sum to at most 200; dividing by 200
  // applies the half and turns percents into a fraction from 0 to 1.
  return sum / 200;
}

GcRange steadyRange(const BiasBins& bins) {
  GcRange best;
  int runStart = -1;
  // The extra pass at b == GC_BINS is never steady, so a run still open at percent 100 is closed
  // and compared. The strict > keeps the earlier, lower run when widths tie.
  for (int b = 0; b <= GC_BINS; ++b) {
    bool steady = false;
    if (b < GC_BINS && bins.expected[b] > 0) {
      const double ratio =
          static_cast<double>(bins.observed[b]) / bins.expected[b];
      steady = ratio >= STEADY_LOW && ratio <= STEADY_HIGH;
    }
    if (steady) {
      if (runStart < 0) runStart = b;
      continue;
    }
    if (runStart >= 0 &&
        (!best.found || b - 1 - runStart > best.high - best.low)) {
      best.found = true;
      best.low = runStart;
      best.high = b - 1;
    }
    runStart = -1;
  }
  return best;
}

}  // namespace gcwindow
