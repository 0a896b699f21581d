// BiasBins holds a sample's (or a group's) observed and expected fragments
// by GC percent, and the figures read off them: each bin's ratio with its
// 95% interval, the AT and GC dropouts, the total-variation distance and the
// steady GC range.
//
// For each GC percent b from 0 to 100, O_b is the fragments counted in bin b
// and E_b the fragments expected there from the genome's windows (see
// bias/BiasRun.h); ratio_b = O_b / E_b, undefined (NA) where E_b = 0;
// ratio_low and ratio_high are the exact 95% Poisson interval of O_b
// (counts/PoissonInterval.h) divided by E_b.
//
// Summary figures, with %O_b = 100 O_b / sum O and %E_b = 100 E_b / sum E:
// - AT dropout: the sum over b <= 50 of max(0, %E_b - %O_b), in percentage
//   points: the share of the expected fragments missing from the AT-rich
//   half. GC dropout: the same over b > 50.
// - total variation: 1/2 sum |O_b / N - E_b / N|, N = sum O = sum E.
// - the steady GC range: the widest run of consecutive percents whose every
//   ratio is defined and within [0.8, 1.25] (the lower one of equal runs);
//   none when no ratio is.
//
// The tables, summaries and charts that show them are views/BiasTable,
// views/BiasFormats and views/BiasPlot.
//
// Memory: the bins themselves. Pure functions: safe from any thread.
#ifndef GCWINDOW_COUNTS_BIASBINS_H_
#define GCWINDOW_COUNTS_BIASBINS_H_

#include <cstdint>
#include <string>

#include "counts/FragmentTally.h"

namespace gcwindow {

// The whole percent, 0 to 100, that the GC fraction gc / fragLen rounds to,
// halves rounding up (1 of 8 is 12.5%, which rounds to 13), in integer
// arithmetic, so that no floating-point step moves a fragment into a
// neighbouring percent. `gc` from 0 to `fragLen`, and `fragLen` 1 or more.
int gcPercent(std::uint64_t gc, int fragLen);

// GC percents 0 to 100.
constexpr int GC_BINS = 101;

// A ratio at or inside these bounds counts as steady.
constexpr double STEADY_LOW = 0.8;
constexpr double STEADY_HIGH = 1.25;

// The observed and expected fragments of one sample (or record) by GC
// percent.
struct BiasBins {
  std::uint64_t observed[GC_BINS] = {};
  double expected[GC_BINS] = {};

  std::uint64_t observedTotal() const;
  double expectedTotal() const;
};

// The ratio of a bin and its 95% interval; defined only where E_b > 0.
struct BinRatio {
  bool defined = false;
  double ratio = 0;
  double low = 0;
  double high = 0;
};

BinRatio binRatio(const BiasBins& bins, int percent);

// The dropouts, in percentage points; 0 when either side has no fragments.
double atDropout(const BiasBins& bins);
double gcDropout(const BiasBins& bins);

// The total-variation distance between the two distributions, 0 to 1; 0
// when either side has no fragments.
double totalVariation(const BiasBins& bins);

// The widest run of steady percents, [low, high]; found false when none.
struct GcRange {
  bool found = false;
  int low = 0;
  int high = 0;
};
GcRange steadyRange(const BiasBins& bins);

// The figures of one sample's summary row that are not read off its bins.
struct SampleSummary {
  std::string sample;   // the path as given
  FragmentTally tally;  // counted and every skip
  double meanLength = 0;
  double medianLength = 0;
  double observedMeanGc = 0;  // percent: mean of 100 g / l over fragments
  double expectedMeanGc = 0;  // percent: the same over the expected ones
  BiasBins bins;
};

}  // namespace gcwindow

#endif  // GCWINDOW_COUNTS_BIASBINS_H_
