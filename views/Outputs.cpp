/*
 * Binds each output to a writer that reads only the ResultView fields of its kind and hands them
 * to a view module. kOutputs holds one row per output, findOutput picks a row by kind and name
 * together, and formatNames lists the GC bias rows that carry a summary. A name can repeat across
 * kinds ("plot" is a row of three kinds), so a lookup by name alone is ambiguous. The kBias and
 * kExpected writers dereference view.bias, and the Picard and deeptools writers read only its
 * first sample.
 */
#include "views/Outputs.h"

#include <algorithm>

#include "views/BiasFormats.h"
#include "views/BiasPlot.h"
#include "views/BiasTable.h"
#include "views/ExpectedTableWriter.h"
#include "views/Plot.h"
#include "views/TheoreticalGc.h"

namespace gcwindow {
namespace {

void writeReportOf(std::FILE* out, const ResultView& view) {
  writeReport(out, *view.histogram);
}

void writeBarsOf(std::FILE* out, const ResultView& view) {
  writePlot(out, *view.histogram);
}

void writeCurveOf(std::FILE* out, const ResultView& view) {
  writeTheoreticalGc(out, *view.histogram, view.curveName);
}

void writeSeriesOf(std::FILE* out, const ResultView& view) {
  writeSeriesPlot(out, view.title, view.subtitle, *view.series);
}

// Writes the header once, then each sample's rows in sample order: for kTotal one block from the
// sample's summary bins with a null group name, otherwise one block per group, named by groupName
// at the same index g.
void writeBiasTableOf(std::FILE* out, const ResultView& view) {
  const BiasResults& results = *view.bias;
  writeBiasHeader(out, view.grouping);
  for (const SampleResult& sample : results.samples) {
    if (view.grouping == Grouping::kTotal) {
      writeBiasRows(out, sample.path, nullptr, sample.summary.bins);
      continue;
    }
    for (std::size_t g = 0; g < sample.groups.size(); ++g) {
      writeBiasRows(out, sample.path, &results.groupName(g), sample.groups[g]);
    }
  }
}

// Only the first sample's summary is written, with whether duplicates were counted.
void writePicardOf(std::FILE* out, const ResultView& view) {
  writePicardDetail(out, view.bias->samples.front().summary,
                    view.keptDuplicates);
}

void writeDeeptoolsOf(std::FILE* out, const ResultView& view) {
  const SampleResult& first = view.bias->samples.front();
  // At the length single-end reads were extended to, else the median.
  const int length = view.fragmentLength > 0
                         ? view.fragmentLength
                         : static_cast<int>(first.summary.medianLength + 0.5);
  std::vector<std::uint64_t> observed;
  std::vector<double> expected;
  // The median is rounded half up, so 150.4 gives 150 and 150.5 gives 151; std::max keeps the
  // length at least 1 when a median under 0.5 rounds to 0.
  deeptoolsRows(first, view.bias->expected, std::max(1, length), &observed,
                &expected);
  writeDeeptoolsFrequencies(out, observed, expected);
}

void writeSummaryOf(std::FILE* out, const ResultView& view) {
  // Copies each sample's summary in sample order, so the summary rows follow the order of
  // view.bias->samples.
  std::vector<SampleSummary> summaries;
  for (const SampleResult& sample : view.bias->samples) {
    summaries.push_back(sample.summary);
  }
  writeBiasSummary(out, summaries);
}

void writePicardSummaryOf(std::FILE* out, const ResultView& view) {
  writePicardSummary(out, view.bias->samples.front().summary,
                     view.keptDuplicates);
}

void writeBiasPlotOf(std::FILE* out, const ResultView& view) {
  std::vector<BiasPlotSample> plotted;
  for (const SampleResult& sample : view.bias->samples) {
    plotted.push_back({sample.path, sample.summary.bins});
  }
  writeBiasPlot(out, BIAS_PLOT_TITLE, plotted);
}

void writeExpectedOf(std::FILE* out, const ResultView& view) {
  writeExpectedTable(out, view.bias->expected, view.bias->tableKey);
}

}  // namespace

// Rows are searched in this order. The summary column ties table and deeptools to the "summary"
// row and picard to "picard-summary", both kBias rows. Those three are the only rows with a
// summary, and formatNames lists them in row order.
const Output kOutputs[] = {
    {ResultKind::kDistribution, "report", "the report", nullptr, writeReportOf},
    {ResultKind::kDistribution, "plot", "the plot", nullptr, writeBarsOf},
    {ResultKind::kDistribution, "theoretical-gc", "the theoretical GC curve",
     nullptr, writeCurveOf},
    {ResultKind::kSeries, "plot", "the plot", nullptr, writeSeriesOf},
    {ResultKind::kBias, "table", "the table", "summary", writeBiasTableOf},
    {ResultKind::kBias, "picard", "the metrics", "picard-summary",
     writePicardOf},
    {ResultKind::kBias, "deeptools", "the metrics", "summary",
     writeDeeptoolsOf},
    {ResultKind::kBias, "summary", "the summary", nullptr, writeSummaryOf},
    {ResultKind::kBias, "picard-summary", "the summary", nullptr,
     writePicardSummaryOf},
    {ResultKind::kBias, "plot", "the plot", nullptr, writeBiasPlotOf},
    {ResultKind::kExpected, "expected-table", "the table", nullptr,
     writeExpectedOf},
};

// The count follows the array, so a new row needs no other change here.
const std::size_t kOutputCount = sizeof kOutputs / sizeof kOutputs[0];

// A linear scan that returns the first row matching both kind and name, or null, as for kExpected
// with "plot".
const Output* findOutput(ResultKind kind, std::string_view name) {
  for (const Output& output : kOutputs) {
    if (output.kind == kind && name == output.name) return &output;
  }
  return nullptr;
}

std::string formatNames() {
  std::vector<const char*> names;
  for (const Output& output : kOutputs) {
    if (output.kind == ResultKind::kBias && output.summary != nullptr) {
      names.push_back(output.name);
    }
  }
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // ", " goes between names and " or " before the last: three names give "table, picard or
    // deeptools", one gives just that name, and none gives "".
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace gcwindow
