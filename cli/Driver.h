// The gcwindow command: reads the command line (cli/Options) into a request,
// has the runs layer (runs/Run.h) run it, and writes what it gives through
// the views' outputs (views/Outputs.h). The exit status is decided here, in
// one place, from what became of the run.
//
// stdout carries the report (or the table, the help or the version) and
// nothing else; the usage text, one progress line per file and every
// problem go to stderr through Messages, one line each.
#ifndef GCWINDOW_CLI_DRIVER_H_
#define GCWINDOW_CLI_DRIVER_H_

#include <cstddef>
#include <cstdio>

#include "cli/Messages.h"
#include "cli/Options.h"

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

// Runs gcwindow with `argv` as its command line, writing the report (or the
// help, or the version) to `out`, the chart to the file --plot names, the
// curve to the file --theoretical-gc names, and every message to `err`; a
// progress line shows on `err` when it is a terminal. Returns the exit status.
int runSurvey(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace gcwindow

#endif  // GCWINDOW_CLI_DRIVER_H_
