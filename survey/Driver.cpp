#include "survey/Driver.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "survey/InputFile.h"
#include "survey/Options.h"
#include "survey/Plot.h"
#include "survey/Progress.h"
#include "survey/WindowScanner.h"

namespace gcwindow {
namespace {

bool isCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Histogram = std::unique_ptr<std::uint64_t[], FreeDeleter>;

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

// Scans one named file into the histogram, reporting on `err` what happens.
// Returns whether the file could be opened.
bool surveyFile(const char* path, InputFile& input, WindowScanner& scanner,
                Progress& progress, std::FILE* err) {
  std::fprintf(err, "\tLooking through sequences from %s\n", path);
  if (!input.open(path)) {
    std::fprintf(err, "\t!!Could not open file for %s (.fa or .fa.masked)\n",
                 path);
    return false;
  }
  // Progress counts the bytes of the file itself: compressed bytes of a gzip
  // file.
  static_assert(InputFile::UNKNOWN_SIZE == Progress::UNKNOWN_SIZE,
                "both say an unknown size alike");
  progress.start(path, input.fileSize());
  scanner.startFile();
  const char* block = nullptr;
  std::size_t size = 0;
  while (input.nextBlock(&block, &size)) {
    scanner.scanBlock(block, size);
    progress.update(input.bytesConsumed());
  }
  scanner.finishFile();
  progress.finish();
  input.close();
  if (input.fault() != InputFault::kNone) {
    std::fprintf(err, "\t!!Could not read %s: %s\n", path, input.faultText());
  }
  return true;
}

// Makes sure `what` went out to `out`. Returns EXIT_OK, or EXIT_WRITE_FAILED
// after a line on `err`.
int checkWritten(std::FILE* out, const char* what, std::FILE* err) {
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fprintf(err, "\t!!Could not write %s: %s\n", what,
                 std::strerror(errno));
    return EXIT_WRITE_FAILED;
  }
  return EXIT_OK;
}

// Writes the chart of the run to the file `path`. Returns EXIT_OK, or
// EXIT_WRITE_FAILED after a line on `err`.
int writePlotFile(const char* path, int fragLen,
                  const std::uint64_t* gcHistogram, int filesRead,
                  std::FILE* err) {
  std::FILE* file = std::fopen(path, "w");
  if (file != nullptr) {
    writePlot(file, fragLen, gcHistogram, filesRead);
    const bool writeFailed = std::ferror(file) != 0;
    if (std::fclose(file) == 0 && !writeFailed) return EXIT_OK;
  }
  std::fprintf(err, "\t!!Could not write the plot %s: %s\n", path,
               std::strerror(errno != 0 ? errno : EIO));
  return EXIT_WRITE_FAILED;
}

void writeReport(int fragLen, const std::uint64_t* gcHistogram,
                 std::FILE* out) {
  std::fprintf(out, "Fragment Length=%d\tFragment Count\n", fragLen);
  // The fraction is a single-precision quotient; with fragLen 0 it is 0/0,
  // a NaN that prints as -nan.
  const float denominator = static_cast<float>(fragLen);
  for (std::int64_t j = 0; j <= fragLen; ++j) {
    const float fraction = static_cast<float>(j) / denominator;
    std::fprintf(out, "%f\t%" PRIu64 "\n", static_cast<double>(fraction),
                 gcHistogram[j]);
  }
}

}  // namespace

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
      printVersion(out);
      return checkWritten(out, "the version", err);
    case Action::kRun:
      break;
  }
  const char* fragLenText = argv[command.fragLenIndex];
  const FragLen parsed = parseFragLen(fragLenText);
  if (parsed.status == FragLenStatus::kNegative) {
    std::fprintf(err,
                 "\t!!Fragment length %s is negative: it must be 0 or more\n",
                 fragLenText);
    return EXIT_BAD_COMMAND;
  }
  if (parsed.status == FragLenStatus::kOutOfRange) {
    std::fprintf(err,
                 "\t!!Fragment length %s is too large: the largest is %d\n",
                 fragLenText, INT_MAX);
    return EXIT_BAD_COMMAND;
  }
  const int fragLen = static_cast<int>(parsed.value);

  // calloc leaves the pages of a large histogram untouched until counted.
  const std::size_t counters = static_cast<std::size_t>(fragLen) + 1;
  Histogram gcHistogram(static_cast<std::uint64_t*>(
      std::calloc(counters, sizeof(std::uint64_t))));
  std::unique_ptr<WindowScanner> scanner;
  if (gcHistogram != nullptr) {
    try {
      scanner = std::make_unique<WindowScanner>(fragLen, gcHistogram.get());
    } catch (const std::bad_alloc&) {
      // Reported below with the histogram's failure.
    }
  }
  if (scanner == nullptr) {
    std::fprintf(err,
                 "\t!!Fragment length %d needs more memory than is available\n",
                 fragLen);
    return EXIT_BAD_COMMAND;
  }

  InputFile input;
  Progress progress = Progress::forStream(err);
  int filesRead = 0;
  for (int i = command.fragLenIndex + 1; i < argc; ++i) {
    filesRead += surveyFile(argv[i], input, *scanner, progress, err);
  }

  writeReport(fragLen, gcHistogram.get(), out);
  int status = checkWritten(out, "the report", err);
  if (command.plotPath != nullptr &&
      writePlotFile(command.plotPath, fragLen, gcHistogram.get(), filesRead,
                    err) != EXIT_OK) {
    status = EXIT_WRITE_FAILED;
  }
  return status;
}

}  // namespace gcwindow
