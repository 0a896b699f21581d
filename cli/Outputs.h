// Outputs writes what a run gives: the report (or table) on stdout and the
// files the options name. Every output file goes through writeOutputFile,
// which writes it under a temporary name beside it and renames it into
// place once it is whole, so that a run that fails part way never leaves a
// half-written file that looks whole.
#ifndef GCWINDOW_CLI_OUTPUTS_H_
#define GCWINDOW_CLI_OUTPUTS_H_

#include <cstdio>
#include <string>

#include "cli/Messages.h"
#include "cli/Options.h"
#include "counts/GcHistogram.h"
#include "views/OutputFile.h"
#include "views/Outputs.h"

namespace gcwindow {

// The path of -o that names standard output.
constexpr char STDOUT_PATH[] = "-";

// Writes the file `path` with `write`: under a temporary name in the same
// folder (with the file's mode when it exists, else 0666 less the umask),
// renamed to `path` once written; a path that exists and is not a regular
// file (a device, a pipe) is written in place. Returns true, or false after
// the line "\t!!Could not write <what> <path>: <reason>" on `messages`,
// leaving no temporary file behind. `what` is "the plot", say.
bool writeOutputFile(const char* path, const char* what,
                     const OutputWriter& write, Messages& messages);

// Refuses a run whose outputs would destroy what it reads or each other:
// an output file of `command` (-o, --plot, --theoretical-gc, --summary) that
// is one of the run's inputs (its files, samples, BED files, expected table)
// or that another output names too. Two paths are one file when they name
// the same regular file (device and inode), or, for a file that is not there
// yet, the same folder and name. Returns true when they are apart, else
// false after the line "\t!!<path> is both <one use> and <another>" on
// `messages`.
bool outputsApart(const CommandLine& command, Messages& messages);

// Makes sure `what` (as in "the report") went out to `out`. Returns true, or
// false after "\t!!Could not write <what>: <reason>" on `messages`.
bool checkWritten(std::FILE* out, const char* what, Messages& messages);

// Writes the output of `kind` called `name` (views/Outputs.h) from `view` to
// the file `path` as writeOutputFile does. Returns whether it was written.
bool writeOutput(ResultKind kind, const char* name, const char* path,
                 const ResultView& view, Messages& messages);

// Writes the report of `histogram` to `out` and the files `command` asks for
// (--plot, --theoretical-gc, named after `onlyPath`, the one file read, when
// there is one). Returns false when any could not be written, each after
// its line on `messages`.
bool writeResults(const CommandLine& command, const GcHistogram& histogram,
                  const char* onlyPath, std::FILE* out, Messages& messages);

}  // namespace gcwindow

#endif  // GCWINDOW_CLI_OUTPUTS_H_
