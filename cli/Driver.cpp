#include "cli/Driver.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "cli/Outputs.h"
#include "cli/RunReporter.h"
#include "counts/CountRange.h"
#include "counts/GcHistogram.h"
#include "runs/Run.h"
#include "views/SeriesPlot.h"
#include "views/TidyTable.h"

namespace gcwindow {
namespace {

// Says why a run was refused, in its words.
void sayRefusal(const RunRefusal& refusal, Messages& messages) {
  if (refusal.words.empty()) return;
  messages.sayNow("\t!!%s\n", printable(refusal.words).c_str());
}

// Says each BED file's record names that no genome file held.
void sayUnmet(const std::vector<UnmetRegions>& unmet, Messages& messages) {
  for (const UnmetRegions& regions : unmet) {
    const std::string words = unmetWords(regions);
    if (!words.empty()) {
      messages.sayNow("\t!!%s\n", printable(words).c_str());
    }
  }
}

std::string lengthsText(const std::vector<int>& fragLens) {
  std::string text = fragLens.size() == 1 ? "length " : "lengths ";
  for (std::size_t l = 0; l < fragLens.size(); ++l) {
    text += (l == 0 ? "" : ", ") + std::to_string(fragLens[l]);
  }
  return text;
}

// Writes a survey's table as its distributions come (--by, --lengths): the
// rows, and the lines of the chart (the first MAX_SERIES of them).
class TableSink : public DistributionSink {
 public:
  TableSink(const CommandLine& command, const SurveyRequest& request,
            std::FILE* out)
      : command_(command), request_(request), table_(out, request.grouping) {
    table_.setNonzeroOnly(command.nonzero);
  }

  void begin() override { table_.writeHeader(); }

  void add(const Distribution& part) override {
    table_.writeRows(part.path, part.group, *part.counts);
    addSeries(seriesName(part), *part.counts);
  }

  // The rows of `totals` (one per length, when the table has no file
  // column), then the chart when --plot asks for it. Returns false when any
  // could not be written.
  bool end(const SurveyResults& results, std::FILE* out, Messages& messages) {
    for (const std::unique_ptr<GcHistogram>& total : results.totals) {
      table_.writeRows("", "", *total);
      addSeries(lengthsText({total->fragLen()}), countRangeOf(*total));
    }
    const bool written = checkWritten(out, "the table", messages);
    if (command_.plotPath == nullptr) return written;
    const bool oneFile = request_.paths.size() == 1;
    const std::size_t filesRead = results.filesRead();
    ResultView view;
    view.series = &series_;
    view.title = "GC content of fragments of " +
                 lengthsText(request_.fragLens) +
                 (oneFile ? " in " + request_.paths[0] : std::string());
    view.subtitle =
        std::to_string(filesRead) + (filesRead == 1 ? " file" : " files") +
        " \u00b7 each distribution's share of its fragments per percent of GC";
    if (!writeOutput(ResultKind::kSeries, "plot", command_.plotPath, view,
                     messages)) {
      return false;
    }
    if (seriesCount_ > MAX_SERIES) {
      messages.sayNow(
          "\tThe plot %s shows the first %zu of %zu distributions\n",
          printable(command_.plotPath).c_str(), MAX_SERIES, seriesCount_);
    }
    return written;
  }

 private:
  void addSeries(std::string name, const CountRange& counts) {
    if (series_.size() < MAX_SERIES)
      series_.push_back({std::move(name), counts});
    ++seriesCount_;
  }

  // A series' name in the chart's legend: what tells it apart.
  std::string seriesName(const Distribution& part) const {
    std::string name;
    if (request_.grouping == Grouping::kFile) {
      name = std::string(part.path);
    } else if (request_.grouping == Grouping::kRecord &&
               request_.paths.size() > 1) {
      name = std::string(part.path) + " " + std::string(part.group);
    } else {
      name = std::string(part.group);
    }
    if (request_.fragLens.size() > 1) {
      name += (name.empty() ? "" : ", ") + std::string("length ") +
              std::to_string(part.counts->fragLen);
    }
    return name;
  }

  const CommandLine& command_;
  const SurveyRequest& request_;
  TidyTable table_;
  std::vector<PlotSeries> series_;
  std::size_t seriesCount_ = 0;
};

// A survey: one distribution of every window of every file (the report), or
// the table of --by and --lengths, with what --within-records, --exclude
// and --include change.
RunProblems runSurveyOf(const CommandLine& command, std::FILE* out,
                        Messages& messages) {
  RunProblems problems;
  std::vector<int> fragLens = command.lengths;
  if (!command.lengthList) {
    int fragLen = 0;
    if (!acceptFragLen(command.fragLen, &fragLen, messages)) {
      problems.refused = true;
      return problems;
    }
    fragLens.assign(1, fragLen);
  }
  const SurveyRequest request = command.surveyRequest(std::move(fragLens));
  ShownWatch watch(messages, command.quiet);
  TableSink table(command, request, out);
  const SurveyResults results =
      run(request, watch, command.table() ? &table : nullptr);
  if (results.refusal.refused()) {
    sayRefusal(results.refusal, messages);
    problems.refused = true;
    return problems;
  }
  problems.inputFailed = anyFailed(results.outcomes);
  sayUnmet(results.unmet, messages);
  if (command.table()) {
    problems.writeFailed = !table.end(results, out, messages);
    return problems;
  }
  // One distribution, as a plain run gives it, chart and curve included.
  const std::size_t last = results.lastOpened();
  problems.writeFailed = !writeResults(
      command, *results.totals[0],
      last < request.paths.size() ? request.paths[last].c_str() : nullptr, out,
      messages);
  return problems;
}

// --merge: the reports added up, written as one run's report.
RunProblems runMergeOf(const CommandLine& command, std::FILE* out,
                       Messages& messages) {
  RunProblems problems;
  const MergeResults results = run(command.mergeRequest());
  if (results.refusal.refused()) {
    sayRefusal(results.refusal, messages);
    problems.refused = true;
    return problems;
  }
  problems.writeFailed = !writeResults(command, *results.merged,
                                       command.paths[0].c_str(), out, messages);
  return problems;
}

// The GC bias mode (--observed), or the expected table (--expected-table).
// A genome file or sample read only in part, or not at all, or a sample
// that counted nothing, is an input that failed (status 1, as --strict); a
// sample refused for what the command line lacks, a malformed fragments
// file, a sample aligned to another genome, genome files holding a record
// twice, and an expected table that doesn't fit, refuse the run (status 2).
// What the samples' counts suggest of their fit is said before the outputs
// are written.
RunProblems runBiasOf(const CommandLine& command, std::FILE* out,
                      Messages& messages) {
  RunProblems problems;
  const BiasRequest request = command.biasRequest();
  ShownWatch watch(messages, command.quiet);
  const BiasRunResults results = run(request, watch);
  if (results.run == nullptr) {
    sayRefusal(results.refusal, messages);
    problems.refused = true;
    return problems;
  }
  sayUnmet(results.unmet, messages);
  problems.inputFailed = results.inputFailed();
  if (results.refusal.refused()) {
    sayRefusal(results.refusal, messages);
    problems.refused = true;
    return problems;
  }
  for (const SampleNotice& notice : results.notices) {
    messages.sayNow("\t!!%s\n", printable(notice.words).c_str());
  }
  ResultView view;
  view.bias = &results.results();
  view.grouping = request.grouping;
  view.keptDuplicates = request.sample.keepDuplicates;
  view.fragmentLength = request.sample.fragmentLength;
  if (command.expectedTable) {
    const Output& table = *findOutput(ResultKind::kExpected, "expected-table");
    table.write(out, view);
    problems.writeFailed = !checkWritten(out, table.what, messages);
    return problems;
  }
  const Output& stdoutOutput = *findOutput(ResultKind::kBias, command.format);
  stdoutOutput.write(out, view);
  problems.writeFailed = !checkWritten(out, stdoutOutput.what, messages);
  if (command.summaryPath != nullptr &&
      !writeOutput(ResultKind::kBias, stdoutOutput.summary, command.summaryPath,
                   view, messages)) {
    problems.writeFailed = true;
  }
  if (command.plotPath != nullptr &&
      !writeOutput(ResultKind::kBias, "plot", command.plotPath, view,
                   messages)) {
    problems.writeFailed = true;
  }
  return problems;
}

// Runs what `command` (kRun or kVersion) asks for, writing the report or
// table to `out`.
RunProblems runCommand(const CommandLine& command, std::FILE* out,
                       Messages& messages) {
  RunProblems problems;
  if (command.action == Action::kRun && command.merge) {
    return runMergeOf(command, out, messages);
  }
  // The kernel is judged before anything else of a run, and named by
  // --version.
  RunRefusal refusal;
  const ScanKernel* const kernel = kernelOfEnvironment(&refusal);
  if (kernel == nullptr) {
    sayRefusal(refusal, messages);
    problems.refused = true;
  } else if (command.action == Action::kVersion) {
    printVersion(out, kernel->name);
    problems.writeFailed = !checkWritten(out, "the version", messages);
  } else if (!command.observed.empty() || command.expectedTable) {
    problems = runBiasOf(command, out, messages);
  } else {
    problems = runSurveyOf(command, out, messages);
  }
  return problems;
}

}  // namespace

int exitStatus(const RunProblems& problems, bool strict) {
  if (problems.refused) return EXIT_BAD_COMMAND;
  if (problems.writeFailed) return EXIT_WRITE_FAILED;
  if (strict && problems.inputFailed) return EXIT_INPUT_FAILED;
  return EXIT_OK;
}

int runSurvey(int argc, char** argv, std::FILE* out, std::FILE* err) {
  Messages messages(err);
  if (argc < 2) {
    printUsage(messages);
    return EXIT_OK;
  }
  RunProblems problems;
  CommandLine command;
  try {
    command = parseCommandLine(argc, argv, messages);
  } catch (const std::bad_alloc&) {
    messages.sayNow("\t!!gcwindow needs more memory than is available\n");
    problems.refused = true;
    return exitStatus(problems, false);
  }
  switch (command.action) {
    case Action::kRefused:
      problems.refused = true;
      return exitStatus(problems, command.inputsMustBeWhole());
    case Action::kHelp:
      printHelp(out);
      problems.writeFailed = !checkWritten(out, "the help", messages);
      return exitStatus(problems, command.inputsMustBeWhole());
    case Action::kVersion:
    case Action::kRun:
      break;
  }
  if (command.action == Action::kRun && !outputsApart(command, messages)) {
    problems.refused = true;
    return exitStatus(problems, command.inputsMustBeWhole());
  }
  // -o FILE: the report or table goes there rather than to stdout, put in
  // place once whole; a file that can't be written is said before any
  // input is read.
  const char* const mainOutput = command.table() ? "the table" : "the report";
  OutputFile outputFile;
  const bool toFile = command.action == Action::kRun &&
                      command.outputPath != nullptr &&
                      std::strcmp(command.outputPath, STDOUT_PATH) != 0;
  if (toFile) {
    const std::string path = command.outputPath;
    const bool gzip =
        path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
    const int error = outputFile.open(command.outputPath, gzip);
    if (error != 0) {
      messages.sayNow("\t!!Could not write %s %s: %s\n", mainOutput,
                      printable(command.outputPath).c_str(),
                      std::strerror(error));
      problems.writeFailed = true;
      return exitStatus(problems, command.inputsMustBeWhole());
    }
    out = outputFile.stream();
  }
  problems = runCommand(command, out, messages);
  if (toFile) {
    const int error =
        problems.refused ? (outputFile.abandon(), 0) : outputFile.commit();
    if (error != 0 && !problems.writeFailed) {
      messages.sayNow("\t!!Could not write %s %s: %s\n", mainOutput,
                      printable(command.outputPath).c_str(),
                      std::strerror(error));
      problems.writeFailed = true;
    }
  }
  return exitStatus(problems, command.inputsMustBeWhole());
}

}  // namespace gcwindow
