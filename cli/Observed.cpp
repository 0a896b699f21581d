/*
 * Runs the GC bias mode (samples named by --observed, scanned against the genome files) and the
 * --expected-table mode, which scans the genome files with no samples for a list of lengths. Both
 * modes read the region files and options into BiasSettings before any genome file is read, build
 * a BiasRun, and run it on a RunEngine with a progress line and separate reporters for genome
 * files and samples. After the run they say which region record names no genome file held. A
 * refusing sample fault or an expected-table refusal then stops the bias mode before stdout is
 * written. Otherwise the bias mode writes stdout, the summary and the plot, and a failure on one
 * marks writeFailed without skipping the rest.
 */
#include "cli/Observed.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "bias/BiasJob.h"
#include "bias/BiasRun.h"
#include "bias/ExpectedTable.h"
#include "cli/Breakdown.h"
#include "cli/Outputs.h"
#include "cli/Progress.h"
#include "cli/RunReporter.h"
#include "counts/BiasBins.h"
#include "engine/RunEngine.h"
#include "views/BiasFormats.h"
#include "views/BiasPlot.h"
#include "views/BiasTable.h"
#include "views/ExpectedTableWriter.h"

namespace gcwindow {
namespace {

// Faults of a sample that refuse the run rather than fail an input: what
// the command line lacks, or a fragments file that is not one.
bool refusesTheRun(SampleFault fault) {
  // Only these three faults refuse the run. Every other sample fault counts only as an input that
  // failed.
  return fault == SampleFault::kNeedsFragmentLength ||
         fault == SampleFault::kMalformedLine ||
         fault == SampleFault::kLineTooLong;
}

// The regions and settings a bias run takes from `command`. Returns false
// after a line on `messages` when a regions file is refused.
bool settingsOf(const CommandLine& command, std::optional<RegionSet>* exclude,
                std::optional<RegionSet>* include, BiasSettings* settings,
                Messages& messages) {
  // The exclude file is read first, so when it is refused the include file is never opened.
  if (command.excludePath != nullptr &&
      !readRegions(command.excludePath, exclude, messages)) {
    return false;
  }
  if (command.includePath != nullptr &&
      !readRegions(command.includePath, include, messages)) {
    return false;
  }
  settings->sample.fragmentLength = command.fragmentLength;
  settings->sample.maxFragment = command.maxFragment;
  settings->sample.minMapq = command.minMapq;
  settings->sample.keepDuplicates = command.keepDuplicates;
  settings->byRecord = command.groupBy == GroupBy::kRecord;
  // settings keeps pointers into the caller's optionals. The caller declares them next to settings
  // so they outlive the run that reads through them.
  settings->exclude = *exclude ? &**exclude : nullptr;
  settings->include = *include ? &**include : nullptr;
  settings->expectedTable = command.expectedPath;
  return true;
}

// Runs `run` on `threads` threads, telling the user about the genome files
// and the samples; returns whether every input was read whole and whether
// a sample refuses the run.
struct RunSeen {
  // Set when either reporter saw an input fail, independent of refused.
  bool inputFailed = false;
  bool refused = false;
};

RunSeen runShownBias(BiasRun& run, unsigned threads, bool quiet,
                     Messages& messages) {
  RunEngine engine(threads);
  std::unique_ptr<Progress> progress =
      Progress::forStream(messages.stream(), !quiet);
  // The progress total counts genome units and sample units together. Their byte size is not known
  // ahead.
  progress->startRun(run.genomeUnits() + run.sampleUnits(),
                     Progress::UNKNOWN_SIZE);
  // Attached so each line lands above the progress line. It is detached before `progress` is
  // destroyed at return, so Messages never holds a pointer to a freed Progress.
  messages.attach(progress.get());
  RunReporter genomes(&messages, progress.get(), quiet);
  RunReporter samples(&messages, progress.get(), quiet, InputKind::kSample,
                      run.genomeUnits());
  runBiasOnEngine(engine, run, genomes, samples);
  progress->finishRun();
  messages.attach(nullptr);
  RunSeen seen;
  seen.inputFailed = genomes.inputFailed() || samples.inputFailed();
  // Every sample is checked: one fault that refuses the run is enough to set refused.
  for (const SampleResult& sample : run.results().samples) {
    seen.refused = seen.refused || refusesTheRun(sample.fault);
  }
  return seen;
}

// Says the regions' record names that no genome file held.
void sayUnmetRegions(const CommandLine& command, const BiasSettings& settings,
                     const BiasResults& results, Messages& messages) {
  if (settings.exclude != nullptr) {
    // regionsMet is asked with true for the exclude set and false for the include set, sized by
    // each set's record count, and sayUnmet reports names that met no record.
    sayUnmet(command.excludePath, *settings.exclude,
             results.regionsMet(true, settings.exclude->recordCount()),
             messages);
  }
  if (settings.include != nullptr) {
    sayUnmet(command.includePath, *settings.include,
             results.regionsMet(false, settings.include->recordCount()),
             messages);
  }
}

// Writes what stdout holds in the GC bias mode.
void writeBias(const CommandLine& command, const BiasResults& results,
               std::FILE* out) {
  const bool kept = command.keepDuplicates;
  const SampleResult& first = results.samples.front();
  // The picard and deeptools formats describe only the first sample. The table format writes rows
  // for every sample.
  switch (command.format) {
    case BiasFormat::kPicard:
      writePicardDetail(out, first.summary, kept);
      return;
    case BiasFormat::kDeeptools: {
      // With no --fragment-length the first sample's median length is rounded to the nearest whole
      // number, so a median of 167.5 gives 168. std::max then keeps it at 1 or more, so a median
      // of 0.3, which rounds to 0, becomes 1.
      const int length =
          command.fragmentLength > 0
              ? command.fragmentLength
              : static_cast<int>(first.summary.medianLength + 0.5);
      std::vector<std::uint64_t> observed;
      std::vector<double> expected;
      deeptoolsRows(first, results.expected, std::max(1, length), &observed,
                    &expected);
      writeDeeptoolsFrequencies(out, observed, expected);
      return;
    }
    case BiasFormat::kTable:
      break;
  }
  const bool byRecord = command.groupBy == GroupBy::kRecord;
  writeBiasHeader(out, byRecord);
  for (const SampleResult& sample : results.samples) {
    if (!byRecord) {
      writeBiasRows(out, sample.path, nullptr, sample.summary.bins);
      continue;
    }
    // Grouped by record, each sample gets one block of rows per record of its records vector,
    // named by the record at the same index of results.planes.
    for (std::size_t r = 0; r < sample.records.size(); ++r) {
      writeBiasRows(out, sample.path, &results.planes.record(r).name(),
                    sample.records[r]);
    }
  }
}

// Runs a BiasRun of `samples` against the genome files of `command`, as
// `settings` say; returns it, or nothing after the line of a run short of
// memory.
std::optional<BiasRun> runBiasOf(const CommandLine& command, int argc,
                                 char** argv,
                                 const std::vector<std::string>& samples,
                                 const BiasSettings& settings,
                                 const ScanKernel& kernel, RunSeen* seen,
                                 Messages& messages) {
  // Every argument from fileIndex to the end is a genome file.
  const std::vector<std::string> genomes(argv + command.fileIndex, argv + argc);
  std::optional<BiasRun> run;
  try {
    // Both building the run and running it can throw bad_alloc. The catch says one line and
    // empties `run`, so the caller treats the run as refused.
    run.emplace(samples, genomes, settings, kernel);
    *seen = runShownBias(*run, command.threadsToUse(), command.quiet, messages);
  } catch (const std::bad_alloc&) {
    messages.sayNow(
        "\t!!The genome and samples need more memory than is available\n");
    run.reset();
  }
  return run;
}

}  // namespace

RunProblems runObserved(const CommandLine& command, int argc, char** argv,
                        const ScanKernel& kernel, std::FILE* out,
                        Messages& messages) {
  RunProblems problems;
  std::optional<RegionSet> exclude, include;
  BiasSettings settings;
  // Asked before any region or genome file is read, so a run short of memory is refused before any
  // input is touched.
  if (!heapHasRoom()) {
    messages.sayNow(
        "\t!!The genome and samples need more memory than is available\n");
    problems.refused = true;
    return problems;
  }
  if (!settingsOf(command, &exclude, &include, &settings, messages)) {
    problems.refused = true;
    return problems;
  }
  const std::vector<std::string> samples(command.observed.begin(),
                                         command.observed.end());
  RunSeen seen;
  std::optional<BiasRun> run = runBiasOf(command, argc, argv, samples, settings,
                                         kernel, &seen, messages);
  if (!run) {
    problems.refused = true;
    return problems;
  }
  BiasResults& results = run->results();
  // Unmet region names and the failed-input flag are recorded before the refusal checks, so they
  // are said and kept even when a sample refuses the run.
  sayUnmetRegions(command, settings, results, messages);
  problems.inputFailed = seen.inputFailed;
  if (seen.refused) {
    problems.refused = true;
    return problems;
  }
  // An expected table that doesn't fit refuses the run only after the samples' own faults have
  // been checked.
  if (!results.expectedRefusal.empty()) {
    messages.sayNow("\t!!%s\n",
                    printable(results.expectedRefusal.c_str()).c_str());
    problems.refused = true;
    return problems;
  }
  writeBias(command, results, out);
  // The stdout writer names its output for the message: "the table" for the table format, "the
  // metrics" for the other formats.
  problems.writeFailed = !checkWritten(
      out, command.format == BiasFormat::kTable ? "the table" : "the metrics",
      messages);
  std::vector<SampleSummary> summaries;
  std::vector<BiasPlotSample> plotted;
  for (const SampleResult& sample : results.samples) {
    summaries.push_back(sample.summary);
    plotted.push_back({sample.path, sample.summary.bins});
  }
  if (command.summaryPath != nullptr &&
      !writeOutputFile(
          command.summaryPath, "the summary",
          [&](std::FILE* file) {
            // The picard summary takes only the first sample. The other formats summarise every
            // sample.
            if (command.format == BiasFormat::kPicard) {
              writePicardSummary(file, summaries.front(),
                                 command.keepDuplicates);
            } else {
              writeBiasSummary(file, summaries);
            }
          },
          messages)) {
    problems.writeFailed = true;
  }
  if (command.plotPath != nullptr &&
      !writeOutputFile(
          command.plotPath, "the plot",
          [&](std::FILE* file) {
            writeBiasPlot(file,
                          "GC bias: fragments against the genome's windows",
                          plotted);
          },
          messages)) {
    problems.writeFailed = true;
  }
  return problems;
}

RunProblems runExpectedTable(const CommandLine& command, int argc, char** argv,
                             const ScanKernel& kernel, std::FILE* out,
                             Messages& messages) {
  RunProblems problems;
  std::vector<int> lengths;
  if (!readLengthList(command.lengths, &lengths, messages)) {
    problems.refused = true;
    return problems;
  }
  // The first length below 1 refuses the run before any region file is read. For the list "0,100",
  // 0 is refused and 100 is never looked at.
  for (const int length : lengths) {
    if (length < 1) {
      messages.sayNow(
          "\t!!Fragment length %d has no windows: --expected-table takes "
          "lengths of 1 or more\n",
          length);
      problems.refused = true;
      return problems;
    }
  }
  std::optional<RegionSet> exclude, include;
  BiasSettings settings;
  if (!settingsOf(command, &exclude, &include, &settings, messages)) {
    problems.refused = true;
    return problems;
  }
  // The lengths go in as extraLengths and the sample list is empty, so the run scans only the
  // genome files.
  settings.extraLengths = lengths;
  RunSeen seen;
  std::optional<BiasRun> run =
      runBiasOf(command, argc, argv, {}, settings, kernel, &seen, messages);
  if (!run) {
    problems.refused = true;
    return problems;
  }
  sayUnmetRegions(command, settings, run->results(), messages);
  problems.inputFailed = seen.inputFailed;
  // The table is written even when an input failed. That failure reaches the exit status only
  // under --strict.
  writeExpectedTable(out, run->results().expected,
                     expectedTableKey(run->results(), settings));
  problems.writeFailed = !checkWritten(out, "the table", messages);
  return problems;
}

}  // namespace gcwindow
