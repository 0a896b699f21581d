// The gcwindow run: reads the command line, scans each named FASTA file in
// turn into one histogram of G/C counts (or, with --merge, adds up reports)
// and writes the report.
//
// stdout carries the report (or the help or the version) and nothing else;
// the usage text, one progress line per file and every problem go to stderr,
// one line each.
#ifndef GCWINDOW_CLI_DRIVER_H_
#define GCWINDOW_CLI_DRIVER_H_

#include <cstdio>

namespace gcwindow {

// Exit statuses of a run.
constexpr int EXIT_OK = 0;            // every run that produced its report
constexpr int EXIT_WRITE_FAILED = 1;  // could not write report or chart
constexpr int EXIT_INPUT_FAILED = 1;  // --strict: an input was not read whole
constexpr int EXIT_BAD_COMMAND = 2;   // the command line was refused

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

// Runs gcwindow with `argv` as its command line, writing the report (or the
// help, or the version) to `out`, the chart to the file --plot names, the
// curve to the file --theoretical-gc names, and every message to `err`; a
// progress line shows on `err` when it is a terminal. Returns the exit status.
int runSurvey(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace gcwindow

#endif  // GCWINDOW_CLI_DRIVER_H_
