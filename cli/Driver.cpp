#include "cli/Driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "cli/Breakdown.h"
#include "cli/Merge.h"
#include "cli/Messages.h"
#include "cli/Options.h"
#include "cli/Progress.h"
#include "cli/RunReporter.h"
#include "report/GcHistogram.h"
#include "report/Plot.h"
#include "report/TheoreticalGc.h"
#include "scan/KernelTable.h"
#include "survey/ParallelSurvey.h"
#include "survey/RecordScan.h"
#include "survey/Survey.h"

namespace gcwindow {
namespace {

bool isCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

void printUsage(std::FILE* err) {
  std::fputs(
      "\n\tUsage: gcwindow <fragment length> <FASTA file1> [FASTA "
      "file2...]\n",
      err);
  std::fputs(
      "\tAnd return distribution of GC content for fragments of that "
      "size\n",
      err);
  std::fputs("\n", err);
}

// The path that names standard input.
constexpr char STDIN_PATH[] = "-";

bool isStdin(const char* path) { return std::strcmp(path, STDIN_PATH) == 0; }

// The bytes of the input `path`: 0 for one that is not there or is a folder
// (nothing of it is read), UNKNOWN_SIZE for a pipe or a device.
std::int64_t inputBytes(const char* path) {
  struct stat info;
  const int got =
      isStdin(path) ? ::fstat(STDIN_FILENO, &info) : ::stat(path, &info);
  if (got != 0 || S_ISDIR(info.st_mode)) return 0;
  return S_ISREG(info.st_mode) ? info.st_size : Progress::UNKNOWN_SIZE;
}

}  // namespace

std::int64_t runBytes(int count, char** paths) {
  std::int64_t total = 0;
  for (int i = 0; i < count; ++i) {
    const std::int64_t bytes = inputBytes(paths[i]);
    if (bytes == Progress::UNKNOWN_SIZE) return Progress::UNKNOWN_SIZE;
    total += bytes;
  }
  return total;
}

template <class Scan>
FileOutcome surveyInput(std::size_t index, const char* path, bool quiet,
                        Scan& scan, Progress& progress, Messages& messages) {
  const std::string shown = printable(path);
  if (!quiet) {
    messages.say(index, "\tLooking through sequences from %s\n", shown.c_str());
  }
  if (isStdin(path)) {
    scan.open(ByteSource::ofDescriptor(STDIN_FILENO));
  } else if (!scan.open(path)) {
    FileOutcome outcome;
    outcome.openErrno = errno;
    messages.say(index, "\t!!Could not open file for %s (.fa or .fa.masked)\n",
                 shown.c_str());
    messages.done(index);
    return outcome;
  }
  // Progress counts the bytes of the file itself (compressed bytes of a gzip
  // file) for the share done, and the text for the speed.
  progress.startFile(index, path);
  std::uint64_t consumed = 0;
  std::uint64_t text = 0;
  while (scan.step()) {
    progress.add(scan.input().bytesConsumed() - consumed,
                 scan.textBytes() - text);
    consumed = scan.input().bytesConsumed();
    text = scan.textBytes();
  }
  // A file read in part is done all the same.
  const std::int64_t size = scan.input().fileSize();
  if (size > 0 && static_cast<std::uint64_t>(size) > consumed) {
    progress.add(static_cast<std::uint64_t>(size) - consumed, 0);
  }
  const FileOutcome outcome = scan.finish();
  if (outcome.crlfLineEnds) {
    messages.say(index,
                 "\t!!%s has Windows line ends (CR LF): a CR is not a base, "
                 "so no window across a line end counts; remove them with "
                 "tr -d '\\r'\n",
                 shown.c_str());
  }
  if (outcome.fault != InputFault::kNone) {
    messages.say(index, "\t!!Could not read %s: %s\n", shown.c_str(),
                 outcome.faultText.c_str());
  }
  messages.done(index);
  return outcome;
}
template FileOutcome surveyInput(std::size_t, const char*, bool, FileScan&,
                                 Progress&, Messages&);
template FileOutcome surveyInput(std::size_t, const char*, bool, RecordScan&,
                                 Progress&, Messages&);

namespace {

// The kernel GCWINDOW_KERNEL names, or the fastest when it names none.
// Returns null after a line on `err` when the name is unknown or this CPU
// can't run that kernel.
const ScanKernel* chooseKernel(std::FILE* err) {
  const char* name = std::getenv("GCWINDOW_KERNEL");
  if (name == nullptr || *name == '\0') return &fastestKernel();
  const ScanKernel* kernel = findKernel(name);
  if (kernel == nullptr) {
    std::string known;
    for (std::size_t k = 0; k < kScanKernelCount; ++k) {
      known += (k == 0 ? "" : ", ") + std::string(kScanKernels[k].name);
    }
    std::fprintf(err,
                 "\t!!GCWINDOW_KERNEL=%s names no scan kernel: the kernels "
                 "are %s\n",
                 printable(name).c_str(), known.c_str());
    return nullptr;
  }
  if (!kernel->available()) {
    std::fprintf(err,
                 "\t!!GCWINDOW_KERNEL=%s: this CPU can't run the %s kernel\n",
                 printable(name).c_str(), kernel->name);
    return nullptr;
  }
  return kernel;
}

// Writes the chart of `histogram` to the file `path`. Returns EXIT_OK, or
// EXIT_WRITE_FAILED after a line on `err`.
int writePlotFile(const char* path, const GcHistogram& histogram,
                  std::FILE* err) {
  std::FILE* file = std::fopen(path, "w");
  if (file != nullptr) {
    writePlot(file, histogram);
    const bool writeFailed = std::ferror(file) != 0;
    if (std::fclose(file) == 0 && !writeFailed) return EXIT_OK;
  }
  const int error = errno != 0 ? errno : EIO;
  std::fprintf(err, "\t!!Could not write the plot %s: %s\n",
               printable(path).c_str(), std::strerror(error));
  return EXIT_WRITE_FAILED;
}

// The name the curve gives the genome: --name's, else the name of the one
// file read (`onlyPath`, without its folders), else the number of files.
std::string curveName(const CommandLine& command, const GcHistogram& histogram,
                      const char* onlyPath) {
  if (command.curveName != nullptr) return command.curveName;
  if (histogram.filesRead == 1 && onlyPath != nullptr) {
    const char* slash = std::strrchr(onlyPath, '/');
    return slash != nullptr && slash[1] != '\0' ? slash + 1 : onlyPath;
  }
  return std::to_string(histogram.filesRead) + " files";
}

// Writes the theoretical GC curve of `histogram` to the file `path`. Returns
// EXIT_OK, or EXIT_WRITE_FAILED after a line on `err`.
int writeCurveFile(const char* path, const GcHistogram& histogram,
                   const std::string& name, std::FILE* err) {
  std::FILE* file = std::fopen(path, "w");
  if (file != nullptr) {
    writeTheoreticalGc(file, histogram, name);
    const bool writeFailed = std::ferror(file) != 0;
    if (std::fclose(file) == 0 && !writeFailed) return EXIT_OK;
  }
  const int error = errno != 0 ? errno : EIO;
  std::fprintf(err, "\t!!Could not write the theoretical GC curve %s: %s\n",
               printable(path).c_str(), std::strerror(error));
  return EXIT_WRITE_FAILED;
}

}  // namespace

int writeResults(const CommandLine& command, const GcHistogram& histogram,
                 const char* onlyPath, std::FILE* out, std::FILE* err) {
  writeReport(out, histogram);
  int status = checkWritten(out, "the report", err);
  if (command.plotPath != nullptr &&
      writePlotFile(command.plotPath, histogram, err) != EXIT_OK) {
    status = EXIT_WRITE_FAILED;
  }
  if (command.curvePath != nullptr &&
      writeCurveFile(command.curvePath, histogram,
                     curveName(command, histogram, onlyPath), err) != EXIT_OK) {
    status = EXIT_WRITE_FAILED;
  }
  return status;
}

bool heapHasRoom() {
  void* const room = std::malloc(HEAP_ROOM_BYTES);
  std::free(room);
  return room != nullptr;
}

int checkWritten(std::FILE* out, const char* what, std::FILE* err) {
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fprintf(err, "\t!!Could not write %s: %s\n", what,
                 std::strerror(errno));
    return EXIT_WRITE_FAILED;
  }
  return EXIT_OK;
}

bool readFragLen(const char* text, int* fragLen, std::FILE* err) {
  const FragLen parsed = parseFragLen(text);
  if (parsed.status == FragLenStatus::kNegative) {
    std::fprintf(err,
                 "\t!!Fragment length %s is negative: it must be 0 or more\n",
                 printable(text).c_str());
    return false;
  }
  if (parsed.status == FragLenStatus::kOutOfRange) {
    std::fprintf(err,
                 "\t!!Fragment length %s is too large: the largest is %d\n",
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
  if (argc < 2) {
    printUsage(err);
    return EXIT_OK;
  }
  const CommandLine command = parseCommandLine(argc, argv, err);
  switch (command.action) {
    case Action::kRefused:
      return EXIT_BAD_COMMAND;
    case Action::kHelp:
      printHelp(out);
      return checkWritten(out, "the help", err);
    case Action::kVersion:
    case Action::kRun:
      break;
  }
  if (command.action == Action::kRun && command.merge) {
    const std::size_t count =
        static_cast<std::size_t>(argc - command.fragLenIndex);
    const std::optional<GcHistogram> merged =
        mergeReports(argv + command.fragLenIndex, count, err);
    if (!merged) return EXIT_BAD_COMMAND;
    return writeResults(command, *merged, argv[command.fragLenIndex], out, err);
  }
  const ScanKernel* const kernel = chooseKernel(err);
  if (kernel == nullptr) return EXIT_BAD_COMMAND;
  if (command.action == Action::kVersion) {
    printVersion(out, kernel->name);
    return checkWritten(out, "the version", err);
  }
  if (command.breaksDown()) {
    return runBreakdown(command, argc, argv, *kernel, out, err);
  }
  int fragLen = 0;
  if (!readFragLen(argv[command.fragLenIndex], &fragLen, err)) {
    return EXIT_BAD_COMMAND;
  }

  // Everything the run needs is made before the first file, so that a run
  // short of memory is refused rather than cut short.
  static_assert(MAX_THREADS == ParallelSurvey::MAX_THREADS,
                "-t takes what a run can use");
  SurveySettings settings;
  settings.threads = command.threads != 0 ? command.threads : availableCpus();
  std::optional<GcHistogram> histogram;
  std::unique_ptr<ParallelSurvey> survey;
  std::unique_ptr<Progress> progress;
  const auto refuse = [err, fragLen] {
    std::fprintf(err,
                 "\t!!Fragment length %d needs more memory than is available\n",
                 fragLen);
    return EXIT_BAD_COMMAND;
  };
  if (!heapHasRoom()) return refuse();
  try {
    histogram.emplace(fragLen);
    try {
      survey = std::make_unique<ParallelSurvey>(&*histogram, *kernel, settings);
    } catch (const std::bad_alloc&) {
      // Each thread needs buffers of its own: short of memory for them, the
      // run takes one thread, with the same counts.
      settings.threads = 1;
      survey = std::make_unique<ParallelSurvey>(&*histogram, *kernel, settings);
    }
    survey->reserveInputs(
        static_cast<std::size_t>(argc - command.fragLenIndex - 1));
    progress = Progress::forStream(err, !command.quiet);
  } catch (const std::bad_alloc&) {
    return refuse();
  }

  const int firstPath = command.fragLenIndex + 1;
  progress->startRun(static_cast<std::size_t>(argc - firstPath),
                     runBytes(argc - firstPath, argv + firstPath));
  Messages messages(err);
  messages.attach(progress.get());
  RunReporter reporter(&messages, progress.get(), command.quiet);
  survey->run(argv + firstPath, static_cast<std::size_t>(argc - firstPath),
              reporter);
  const bool inputFailed = reporter.inputFailed();
  const char* const lastOpened = reporter.lastOpened();
  progress->finishRun();

  const int status = writeResults(command, *histogram, lastOpened, out, err);
  if (status == EXIT_OK && command.strict && inputFailed) {
    return EXIT_INPUT_FAILED;
  }
  return status;
}

}  // namespace gcwindow
