/*
 * Writes the tidy bias table and the per-sample summary table as tab-separated text. cell flattens
 * every name into one field on one line. writeBiasHeader adds a group column only for per-record
 * and per-region grouping, and writeBiasRows adds a group cell only when group is non-null. A
 * caller therefore passes a group exactly when the header has that column, or the rows fall out of
 * line with it.
 */
#include "views/BiasTable.h"

#include <cinttypes>

namespace gcwindow {
namespace {

std::string cell(const std::string& text) {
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

}  // namespace

void writeBiasHeader(std::FILE* out, Grouping grouping) {
  const bool column =
      grouping == Grouping::kRecord || grouping == Grouping::kRegion;
  std::fprintf(out,
               "sample\t%s%sgc_percent\texpected_fragments\t"
               "observed_fragments\tratio\tratio_low\tratio_high\n",
               column ? groupColumn(grouping) : "", column ? "\t" : "");
}

void writeBiasRows(std::FILE* out, const std::string& sample,
                   const std::string* group, const BiasBins& bins) {
  const std::string name = cell(sample);
  const std::string groupName = group != nullptr ? cell(*group) : "";
  // One row per GC percent, 0 to 100.
  for (int b = 0; b < GC_BINS; ++b) {
    std::fprintf(out, "%s\t", name.c_str());
    if (group != nullptr) std::fprintf(out, "%s\t", groupName.c_str());
    std::fprintf(out, "%d\t%.3f\t%" PRIu64, b, bins.expected[b],
                 bins.observed[b]);
    const BinRatio r = binRatio(bins, b);
    // An undefined ratio still writes three cells, as NA, so every row keeps the header's width.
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
  // One column per skip reason, in enum order. The rows write tally.skipped's entries in that same
  // order, so the two must agree.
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
    // A sample without a steady range writes NA in both of its columns.
    if (range.found) {
      std::fprintf(out, "\t%d\t%d\n", range.low, range.high);
    } else {
      std::fputs("\tNA\tNA\n", out);
    }
  }
}

}  // namespace gcwindow
