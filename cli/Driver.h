// The gcwindow run: reads the command line, turns it into a run (a plain
// survey, a survey broken down, a merge of reports), has the run engine
// (engine/RunEngine) do it and writes what it gives. The exit status is
// decided here, in one place, from what became of the run.
//
// stdout carries the report (or the table, the help or the version) and
// nothing else; the usage text, one progress line per file and every
// problem go to stderr through Messages, one line each.
#ifndef GCWINDOW_CLI_DRIVER_H_
#define GCWINDOW_CLI_DRIVER_H_

#include <cstddef>
#include <cstdio>

#include "cli/Messages.h"
#include "engine/RunEngine.h"

namespace gcwindow {

// Exit statuses of a run.
constexpr int EXIT_OK = 0;            // every run that produced its report
constexpr int EXIT_WRITE_FAILED = 1;  // could not write report or chart
constexpr int EXIT_INPUT_FAILED = 1;  // --strict: an input was not read whole
constexpr int EXIT_BAD_COMMAND = 2;   // the command line was refused

// What went wrong in a run, from which its exit status follows.
struct RunProblems {
  // The command line, or a file it names before any input (a BED file, a
  // report to merge), was refused: nothing was written on stdout.
  bool refused = false;
  // An output (the report, the table, a file an option names) could not be
  // written.
  bool writeFailed = false;
  // An input could not be opened, was read only in part or was refused.
  bool inputFailed = false;
};

// The exit status of a run with `problems`: EXIT_BAD_COMMAND when it was
// refused, EXIT_WRITE_FAILED when an output could not be written,
// EXIT_INPUT_FAILED when an input failed and `strict` is set, else EXIT_OK.
int exitStatus(const RunProblems& problems, bool strict);

// How a fragment-length argument reads.
enum class FragLenStatus { kOk, kNegative, kOutOfRange };

struct FragLen {
  FragLenStatus status;
  long long value;  // the number read; 0 when the text holds no number
};

// Reads `text` as a decimal integer the way "%d" does: leading white space is
// skipped, an optional sign and the digits after it are read, and the rest is
// ignored ("12abc" is 12). Text with no number ("abc", "") reads as 0. A
// negative number is kNegative; one outside the signed 32-bit range is
// kOutOfRange.
FragLen parseFragLen(const char* text);

// Reads the fragment length `text` as parseFragLen does into `fragLen`.
// Returns false, after one line on `messages` saying why, for a length that
// is refused (negative, or beyond INT_MAX).
bool readFragLen(const char* text, int* fragLen, Messages& messages);

// Says on `messages` that a run of fragment length `fragLen` needs more
// memory than is available.
void sayOutOfMemory(int fragLen, Messages& messages);

// Runs gcwindow with `argv` as its command line, writing the report (or the
// help, or the version) to `out`, the chart to the file --plot names, the
// curve to the file --theoretical-gc names, and every message to `err`; a
// progress line shows on `err` when it is a terminal. Returns the exit status.
int runSurvey(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace gcwindow

#endif  // GCWINDOW_CLI_DRIVER_H_
