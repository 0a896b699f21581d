/*
 * Reports GC bias from per-percent bins that pair observed fragment counts with expected weights.
 * binRatio() gives each bin's observed/expected ratio with a Poisson 95% interval scaled by the
 * expectation. The summary measures compare the two sides as percentage shares: dropout on the AT
 * (0–50) or GC (51–100) side, total variation, and the widest run of bins whose ratio stays within
 * the steady bounds. writeBiasRows() writes one tab-separated row per bin, and writeBiasSummary()
 * writes one row per sample.
 */
#include "report/BiasReport.h"

#include <cinttypes>
#include <cmath>

#include "report/PoissonInterval.h"

namespace gcwindow {
namespace {

std::string cell(const std::string& text) {
  // Tabs and line breaks in a name would shift or split columns, so each becomes a blank.
  std::string out = text;
  for (char& c : out) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

// Writes the ratio `value` with four decimals.
void ratioCell(std::FILE* out, double value) {
  std::fprintf(out, "\t%.4f", value);
}

// The shares, in percent, of each side, or false when a side is empty.
bool shares(const BiasBins& bins, double* observed, double* expected) {
  const double o = static_cast<double>(bins.observedTotal());
  const double e = bins.expectedTotal();
  // Either total at zero would divide by zero, so every measure built on shares reports 0.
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
  // Only bins where the expected share exceeds the observed share count. For example, expected 10%
  // against observed 6% adds 4 points.
  for (int b = first; b <= last; ++b) sum += std::fmax(0, e[b] - o[b]);
  return sum;
}

}  // namespace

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
  // The negated test also leaves a NaN expectation undefined.
  if (!(e > 0)) return r;
  const std::uint64_t o = bins.observed[percent];
  const Interval95 interval = poissonInterval(o);
  r.defined = true;
  r.ratio = static_cast<double>(o) / e;
  r.low = interval.low / e;
  // For example, 30 observed against 20 expected gives a ratio of 1.5, with the count's interval
  // bounds also divided by 20.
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
  // Each side's shares sum to 100, so the absolute differences sum to at most 200, and the result
  // lies between 0 and 1.
  return sum / 200;
}

GcRange steadyRange(const BiasBins& bins) {
  GcRange best;
  int runStart = -1;
  // b == GC_BINS acts as a sentinel that closes a run reaching the last bin.
  for (int b = 0; b <= GC_BINS; ++b) {
    bool steady = false;
    // A bin with no expectation is never steady, so it breaks a run.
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

void writeBiasHeader(std::FILE* out, bool withRecord) {
  std::fprintf(out,
               "sample\t%sgc_percent\texpected_fragments\t"
               "observed_fragments\tratio\tratio_low\tratio_high\n",
               withRecord ? "record\t" : "");
}

void writeBiasRows(std::FILE* out, const std::string& sample,
                   const std::string* record, const BiasBins& bins) {
  const std::string name = cell(sample);
  const std::string recordName = record != nullptr ? cell(*record) : "";
  for (int b = 0; b < GC_BINS; ++b) {
    std::fprintf(out, "%s\t", name.c_str());
    if (record != nullptr) std::fprintf(out, "%s\t", recordName.c_str());
    std::fprintf(out, "%d\t%.3f\t%" PRIu64, b, bins.expected[b],
                 bins.observed[b]);
    const BinRatio r = binRatio(bins, b);
    if (r.defined) {
      ratioCell(out, r.ratio);
      ratioCell(out, r.low);
      ratioCell(out, r.high);
    } else {
      std::fputs("\tNA\tNA\tNA", out);
    }
    std::fputc('\n', out);
  }
}

void writeBiasSummary(std::FILE* out, const std::vector<SampleSummary>& rows) {
  std::fputs("sample\trecords\tfragments_read\tcounted", out);
  // The skip-reason columns follow the enum order, matching the order of row.tally.skipped below.
  for (std::size_t r = 0; r < SKIP_REASONS; ++r) {
    std::fprintf(out, "\t%s", skipReasonName(static_cast<SkipReason>(r)));
  }
  std::fputs(
      "\tmean_length\tmedian_length\tobserved_mean_gc\texpected_mean_gc\t"
      "at_dropout\tgc_dropout\ttotal_variation\tsteady_gc_low\t"
      "steady_gc_high\n",
      out);
  for (const SampleSummary& row : rows) {
    std::fprintf(out, "%s\t%" PRIu64 "\t%" PRIu64 "\t%" PRIu64,
                 cell(row.sample).c_str(), row.tally.records,
                 row.tally.fragmentsRead(), row.tally.counted);
    for (const std::uint64_t n : row.tally.skipped) {
      std::fprintf(out, "\t%" PRIu64, n);
    }
    std::fprintf(out, "\t%.2f\t%.1f\t%.3f\t%.3f\t%.3f\t%.3f\t%.5f",
                 row.meanLength, row.medianLength, row.observedMeanGc,
                 row.expectedMeanGc, atDropout(row.bins), gcDropout(row.bins),
                 totalVariation(row.bins));
    const GcRange range = steadyRange(row.bins);
    if (range.found) {
      std::fprintf(out, "\t%d\t%d\n", range.low, range.high);
    } else {
      std::fputs("\tNA\tNA\n", out);
    }
  }
}

}  // namespace gcwindow
