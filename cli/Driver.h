// The gcwindow run: reads the command line, scans each named FASTA file in
// turn into one histogram of G/C counts (or, with --merge, adds up reports)
// and writes the report.
//
// stdout carries the report (or the help or the version) and nothing else;
// the usage text, one progress line per file and every problem go to stderr,
// one line each.
#ifndef GCWINDOW_CLI_DRIVER_H_
#define GCWINDOW_CLI_DRIVER_H_

#include <cstddef>
#include <cstdint>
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

class GcHistogram;
class Messages;
class Progress;
struct CommandLine;
struct FileOutcome;

// The bytes of the `count` inputs at `paths` ("-": standard input), or
// Progress::UNKNOWN_SIZE when one has no known size; 0 for one that is not
// there or is a folder.
std::int64_t runBytes(int count, char** paths);

// Scans the input numbered `index`, named `path` ("-": standard input), with
// `scan` (a FileScan or a RecordScan, whose counts it leaves to the caller),
// saying on `messages` what happens ("Looking through", a file that can't be
// opened or read, CR LF line ends) and counting its bytes on `progress`;
// `quiet` keeps only the lines about problems. Returns what became of it:
// an input that could not be opened adds nothing.
template <class Scan>
FileOutcome surveyInput(std::size_t index, const char* path, bool quiet,
                        Scan& scan, Progress& progress, Messages& messages);

// Writes the report of `histogram` to `out` and the files `command` asks for
// (--plot, --theoretical-gc, named after `onlyPath`, the one file read, when
// there is one). Returns EXIT_OK, or EXIT_WRITE_FAILED when any could not be
// written.
int writeResults(const CommandLine& command, const GcHistogram& histogram,
                 const char* onlyPath, std::FILE* out, std::FILE* err);

// The heap room heapHasRoom() asks for.
constexpr std::size_t HEAP_ROOM_BYTES = 64 * 1024;

// Whether the heap can still give HEAP_ROOM_BYTES. A run asks before making
// what it needs: under a limit on the address space just above what the
// program needs to load, the C++ runtime may have had no room for the
// reserve it throws std::bad_alloc from, and a failed allocation would abort
// the run rather than refuse it.
bool heapHasRoom();

// Reads the fragment length `text` as parseFragLen does into `fragLen`.
// Returns false, after one line on `err` saying why, for a length that is
// refused (negative, or beyond INT_MAX).
bool readFragLen(const char* text, int* fragLen, std::FILE* err);

// Makes sure `what` (as in "the report") went out to `out`. Returns EXIT_OK,
// or EXIT_WRITE_FAILED after a line on `err`.
int checkWritten(std::FILE* out, const char* what, std::FILE* err);

// Runs gcwindow with `argv` as its command line, writing the report (or the
// help, or the version) to `out`, the chart to the file --plot names, the
// curve to the file --theoretical-gc names, and every message to `err`; a
// progress line shows on `err` when it is a terminal. Returns the exit status.
int runSurvey(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace gcwindow

#endif  // GCWINDOW_CLI_DRIVER_H_
