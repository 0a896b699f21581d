#include "cli/Driver.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "cli/Breakdown.h"
#include "cli/Observed.h"
#include "cli/Options.h"
#include "cli/Outputs.h"
#include "cli/Progress.h"
#include "cli/RunReporter.h"
#include "counts/GcHistogram.h"
#include "engine/RunEngine.h"
#include "engine/SurveyJob.h"
#include "runs/ReportMerge.h"
#include "scan/KernelTable.h"

namespace gcwindow {
namespace {

bool isCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// The kernel GCWINDOW_KERNEL names, or the fastest when it names none.
// Returns null after a line on `messages` when the name is unknown or this
// CPU can't run that kernel.
const ScanKernel* chooseKernel(Messages& messages) {
  const char* name = std::getenv("GCWINDOW_KERNEL");
  std::string why;
  const ScanKernel* kernel = gcwindow::chooseKernel(name, &why);
  if (kernel == nullptr) {
    messages.sayNow("\t!!GCWINDOW_KERNEL=%s%s\n", printable(name).c_str(),
                    why.c_str());
  }
  return kernel;
}

// Says why a merge was refused, naming the report among `paths`.
void sayMergeProblem(const MergeProblem& problem, char* const* paths,
                     Messages& messages) {
  const std::string shown = printable(paths[problem.report]);
  switch (problem.kind) {
    case MergeProblem::Kind::kOpen:
      messages.sayNow("\t!!Could not merge %s: %s\n", shown.c_str(),
                      std::strerror(problem.error));
      break;
    case MergeProblem::Kind::kRead:
      messages.sayNow("\t!!Could not merge %s: %s\n", shown.c_str(),
                      problem.text.c_str());
      break;
    case MergeProblem::Kind::kNotAReport:
      messages.sayNow(
          "\t!!Could not merge %s: not a gcwindow report at line %llu: %s\n",
          shown.c_str(), static_cast<unsigned long long>(problem.line),
          problem.text.c_str());
      break;
    case MergeProblem::Kind::kLengths:
      messages.sayNow(
          "\t!!Reports of different fragment lengths: %s has %d, %s has %d\n",
          printable(paths[0]).c_str(), problem.firstLength, shown.c_str(),
          problem.length);
      break;
    case MergeProblem::Kind::kOverflow:
      messages.sayNow(
          "\t!!Could not merge %s: the fragments with %zu G/C bases would "
          "add up past 2^64 - 1\n",
          shown.c_str(), problem.gc);
      break;
    case MergeProblem::Kind::kOutOfMemory:
      messages.sayNow(
          "\t!!Could not merge %s: it needs more memory than is available\n",
          shown.c_str());
      break;
    case MergeProblem::Kind::kNone:
      break;
  }
}

// --merge: the reports from argv[command.fileIndex] on, added up.
RunProblems runMerge(const CommandLine& command, int argc, char** argv,
                     std::FILE* out, Messages& messages) {
  RunProblems problems;
  char* const* paths = argv + command.fileIndex;
  const std::size_t count = static_cast<std::size_t>(argc - command.fileIndex);
  MergeProblem problem;
  const std::optional<GcHistogram> merged =
      mergeReports(paths, count, &problem);
  if (!merged) {
    sayMergeProblem(problem, paths, messages);
    problems.refused = true;
    return problems;
  }
  problems.writeFailed =
      !writeResults(command, *merged, paths[0], out, messages);
  return problems;
}

// A plain run: every window of every file into one histogram.
RunProblems runPlain(const CommandLine& command, int argc, char** argv,
                     const ScanKernel& kernel, std::FILE* out,
                     Messages& messages) {
  RunProblems problems;
  int fragLen = 0;
  if (!readFragLen(argv[command.fragLenIndex], &fragLen, messages)) {
    problems.refused = true;
    return problems;
  }
  // Everything the run needs is made before the first file, so that a run
  // short of memory is refused rather than cut short.
  char* const* paths = argv + command.fileIndex;
  const std::size_t count = static_cast<std::size_t>(argc - command.fileIndex);
  SurveySettings settings;
  settings.threads = command.threadsToUse();
  std::optional<GcHistogram> histogram;
  std::unique_ptr<SurveyJob> job;
  std::unique_ptr<RunEngine> engine;
  std::unique_ptr<Progress> progress;
  if (heapHasRoom()) {
    try {
      histogram.emplace(fragLen);
      job = std::make_unique<SurveyJob>(&*histogram, kernel, settings);
      engine = std::make_unique<RunEngine>(settings.threads);
      engine->reserveInputs(count);
      progress = Progress::forStream(messages.stream(), !command.quiet);
    } catch (const std::bad_alloc&) {
      progress.reset();
    }
  }
  if (progress == nullptr) {
    sayOutOfMemory(fragLen, messages);
    problems.refused = true;
    return problems;
  }
  const ShownRun shown =
      runShown(*engine, *job, paths, count, *progress, messages, command.quiet);
  problems.inputFailed = shown.inputFailed;
  problems.writeFailed =
      !writeResults(command, *histogram, shown.lastOpened, out, messages);
  return problems;
}

RunProblems runCommand(const CommandLine& command, int argc, char** argv,
                       std::FILE* out, Messages& messages);

}  // namespace

int exitStatus(const RunProblems& problems, bool strict) {
  if (problems.refused) return EXIT_BAD_COMMAND;
  if (problems.writeFailed) return EXIT_WRITE_FAILED;
  if (strict && problems.inputFailed) return EXIT_INPUT_FAILED;
  return EXIT_OK;
}

void sayOutOfMemory(int fragLen, Messages& messages) {
  messages.sayNow(
      "\t!!Fragment length %d needs more memory than is available\n", fragLen);
}

bool readFragLen(const char* text, int* fragLen, Messages& messages) {
  const FragLen parsed = parseFragLen(text);
  if (parsed.status == FragLenStatus::kNegative) {
    messages.sayNow(
        "\t!!Fragment length %s is negative: it must be 0 or more\n",
        printable(text).c_str());
    return false;
  }
  if (parsed.status == FragLenStatus::kOutOfRange) {
    messages.sayNow("\t!!Fragment length %s is too large: the largest is %d\n",
                    printable(text).c_str(), INT_MAX);
    return false;
  }
  *fragLen = static_cast<int>(parsed.value);
  return true;
}

FragLen parseFragLen(const char* text) {
  const char* p = text;
  while (isCSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return {FragLenStatus::kOk, 0};
  // Accumulate up to just past the 32-bit range; further digits can only
  // take it further out.
  long long value = 0;
  const long long cap = static_cast<long long>(INT_MAX) + 2;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (value < cap) value = value * 10 + (*p - '0');
  }
  if (value > cap) value = cap;
  if (negative && value != 0) return {FragLenStatus::kNegative, -value};
  if (value > INT_MAX) return {FragLenStatus::kOutOfRange, value};
  return {FragLenStatus::kOk, value};
}

int runSurvey(int argc, char** argv, std::FILE* out, std::FILE* err) {
  Messages messages(err);
  if (argc < 2) {
    printUsage(messages);
    return EXIT_OK;
  }
  const CommandLine command = parseCommandLine(argc, argv, messages);
  RunProblems problems;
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
  if (command.action == Action::kRun &&
      !outputsApart(command, argc, argv, messages)) {
    problems.refused = true;
    return exitStatus(problems, command.inputsMustBeWhole());
  }
  // -o FILE: the report or table goes there rather than to stdout, put in
  // place once whole; a file that can't be written is said before any
  // input is read.
  const bool table =
      command.groupBy != GroupBy::kNone || command.lengths != nullptr;
  const char* const mainOutput = table ? "the table" : "the report";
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
  problems = runCommand(command, argc, argv, out, messages);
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

namespace {

// Runs what `command` (kRun or kVersion) asks for, writing the report or
// table to `out`.
RunProblems runCommand(const CommandLine& command, int argc, char** argv,
                       std::FILE* out, Messages& messages) {
  RunProblems problems;
  if (command.action == Action::kRun && command.merge) {
    return runMerge(command, argc, argv, out, messages);
  }
  const ScanKernel* const kernel = chooseKernel(messages);
  if (kernel == nullptr) {
    problems.refused = true;
  } else if (command.action == Action::kVersion) {
    printVersion(out, kernel->name);
    problems.writeFailed = !checkWritten(out, "the version", messages);
  } else if (!command.observed.empty()) {
    problems = runObserved(command, argc, argv, *kernel, out, messages);
  } else if (command.expectedTable) {
    problems = runExpectedTable(command, argc, argv, *kernel, out, messages);
  } else if (command.breaksDown()) {
    problems = runBreakdown(command, argc, argv, *kernel, out, messages);
  } else {
    problems = runPlain(command, argc, argv, *kernel, out, messages);
  }
  return problems;
}

}  // namespace

}  // namespace gcwindow
