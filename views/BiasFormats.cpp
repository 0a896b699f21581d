/*
 * Writes a sample's GC bias in Picard's detail and summary metrics layouts and in deepTools'
 * frequency layout. Each Picard writer opens with metricsHeader, then writes a tab-separated line
 * of column names and its rows, leaving SAMPLE, LIBRARY and READ_GROUP empty. For deepTools,
 * deeptoolsRows first folds the observed fragments of every length and the matching expected
 * windows onto the G/C counts of one fragment length. writeDeeptoolsFrequencies then prints the
 * two vectors it fills.
 */
#include "views/BiasFormats.h"

#include <cinttypes>
#include <cmath>

namespace gcwindow {
namespace {

// The metrics file's opening lines: the tool that wrote it and its input,
// where MultiQC finds a sample's name.
void metricsHeader(std::FILE* out, const SampleSummary& summary,
                   const char* metricsClass) {
  // The name is placed inside a single header line, so tabs and line breaks become spaces and
  // cannot split that line.
  std::string input = summary.sample;
  for (char& c : input) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  std::fprintf(out,
               "## htsjdk.samtools.metrics.StringHeader\n"
               "# CollectGcBiasMetrics INPUT=%s (gcwindow --observed: "
               "fragments against the genome's exact windows)\n"
               "\n"
               "## METRICS CLASS\t%s\n",
               input.c_str(), metricsClass);
}

// Sums both sides over the inclusive bins first..last before dividing, so a bin that expects
// little carries little weight. For example, observed 30 and 20 against expected 25 and 25 gives
// 50 / 50 = 1.0. The result is 0 when nothing is expected.
double coverage(const BiasBins& bins, int first, int last) {
  double observed = 0;
  double expected = 0;
  for (int b = first; b <= last; ++b) {
    observed += static_cast<double>(bins.observed[b]);
    expected += bins.expected[b];
  }
  return expected > 0 ? observed / expected : 0;
}

}  // namespace

void writePicardDetail(std::FILE* out, const SampleSummary& summary,
                       bool keptDuplicates) {
  metricsHeader(out, summary, "picard.analysis.GcBiasDetailMetrics");
  std::fputs(
      "ACCUMULATION_LEVEL\tREADS_USED\tGC\tWINDOWS\tREAD_STARTS\t"
      "MEAN_BASE_QUALITY\tNORMALIZED_COVERAGE\tERROR_BAR_WIDTH\tSAMPLE\t"
      "LIBRARY\tREAD_GROUP\n",
      out);
  // An undefined ratio writes 0 for both the ratio and the error bar. Otherwise the bar is half
  // the interval, so low 0.8 and high 1.2 give 0.2.
  for (int b = 0; b < GC_BINS; ++b) {
    const BinRatio r = binRatio(summary.bins, b);
    std::fprintf(
        out, "All Reads\t%s\t%d\t%.0f\t%" PRIu64 "\t0\t%.6f\t%.6f\t\t\t\n",
        keptDuplicates ? "ALL" : "UNIQUE", b,
        std::round(summary.bins.expected[b]), summary.bins.observed[b],
        r.defined ? r.ratio : 0.0, r.defined ? (r.high - r.low) / 2 : 0.0);
  }
  std::fputc('\n', out);
}

void writePicardSummary(std::FILE* out, const SampleSummary& summary,
                        bool keptDuplicates) {
  metricsHeader(out, summary, "picard.analysis.GcBiasSummaryMetrics");
  std::fputs(
      "ACCUMULATION_LEVEL\tREADS_USED\tWINDOW_SIZE\tTOTAL_CLUSTERS\t"
      "ALIGNED_READS\tAT_DROPOUT\tGC_DROPOUT\tGC_NC_0_19\tGC_NC_20_39\t"
      "GC_NC_40_59\tGC_NC_60_79\tGC_NC_80_100\tSAMPLE\tLIBRARY\tREAD_GROUP\n",
      out);
  const BiasBins& bins = summary.bins;
  // WINDOW_SIZE is the floored median length, so 166.5 is written as 166.
  std::fprintf(
      out,
      "All Reads\t%s\t%.0f\t%" PRIu64 "\t%" PRIu64
      "\t%.6f\t%.6f\t%.6f\t%.6f\t%.6f\t%.6f\t%.6f\t\t\t\n\n",
      keptDuplicates ? "ALL" : "UNIQUE", std::floor(summary.medianLength),
      summary.tally.fragmentsRead(), summary.tally.counted, atDropout(bins),
      gcDropout(bins), coverage(bins, 0, 19), coverage(bins, 20, 39),
      coverage(bins, 40, 59), coverage(bins, 60, 79), coverage(bins, 80, 100));
}

void writeDeeptoolsFrequencies(std::FILE* out,
                               const std::vector<std::uint64_t>& observed,
                               const std::vector<double>& expected) {
  // expected must hold at least as many entries as observed. A ratio of 12 observed over 8
  // expected is written as 1.5.
  for (std::size_t g = 0; g < observed.size(); ++g) {
    const double e = expected[g];
    const double ratio = e > 0 ? static_cast<double>(observed[g]) / e : 0;
    std::fprintf(out, "%" PRIu64 " %.6f %.6f\n", observed[g], e, ratio);
  }
}

void deeptoolsRows(const SampleResult& sample, const ExpectedCounts& expected,
                   int length, std::vector<std::uint64_t>* observed,
                   std::vector<double>* expectedRows) {
  const std::uint64_t target = static_cast<std::uint64_t>(length);
  // Both outputs are reset to target + 1 zeros, so earlier contents are discarded.
  observed->assign(target + 1, 0);
  expectedRows->assign(target + 1, 0);
  // round(target g / l), halves up.
  const auto row = [target](std::uint64_t g, std::uint64_t l) {
    // Integer form of floor(target·g/l + 1/2). With target 3, l 2 and g 1, the result is (6 + 2) /
    // 4 = 2, so 1.5 rounds up. For g from 0 to l it stays within 0..target.
    return (2 * target * g + l) / (2 * l);
  };
  const std::vector<std::vector<std::uint64_t>>& byLength =
      sample.observed.byLength;
  // Length 0 is skipped because row divides by l.
  for (std::size_t l = 1; l < byLength.size(); ++l) {
    for (std::size_t g = 0; g < byLength[l].size(); ++g) {
      (*observed)[row(g, l)] += byLength[l][g];
    }
  }
  // Each observed length's genome windows are scaled so they total that length's observed
  // fragments. For example, 200 fragments against 1000 windows gives a scale of 0.2, and a G/C
  // count with 50 windows adds 10 expected to its row.
  for (const auto& entry : sample.observed.lengthCounts()) {
    const GcHistogram* windows = expected.windowsOf(entry.first);
    // A length with no windows, or with windows that total zero, adds nothing to the expected
    // rows.
    if (windows == nullptr) continue;
    double total = 0;
    for (std::size_t g = 0; g < windows->size(); ++g) {
      total += static_cast<double>((*windows)[g]);
    }
    if (total == 0) continue;
    const double scale = static_cast<double>(entry.second) / total;
    const std::uint64_t l = static_cast<std::uint64_t>(entry.first);
    for (std::size_t g = 0; g < windows->size(); ++g) {
      (*expectedRows)[row(g, l)] += scale * static_cast<double>((*windows)[g]);
    }
  }
}

}  // namespace gcwindow
