// The gcwindow run broken down: the options that keep windows inside
// records (--within-records), print one distribution per file or per record
// (--by), count several fragment lengths from one read (--lengths), or mask
// regions as N (--exclude, --include). Reads the fragment lengths and the
// regions, refusing the command line before any FASTA file is read when one
// is wrong; then scans each file through a RecordScan and writes the report
// (when only windows or regions change) or the tidy table, the chart, and a
// line for regions that named no record of the files read.
//
// Threads: with -t N and several files, up to N threads scan files side by
// side, each with a RecordScan of its own; what is written (rows, lines,
// status) is what one thread writes, in command-line order.
//
// Memory: per scanning thread, per fragment length a scanner and histogram,
// fixed for the run, and with --by record the records of the file it reads;
// the regions.
#ifndef GCWINDOW_CLI_BREAKDOWN_H_
#define GCWINDOW_CLI_BREAKDOWN_H_

#include <cstdio>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "scan/KernelTable.h"

namespace gcwindow {

// Reads the --lengths LIST `text` into `fragLens`: comma-separated lengths,
// each read like the positional fragment length (parseFragLen), in the order
// given. Returns false, after one line on `err`, for a refused length or one
// given twice.
bool readLengthList(const char* text, std::vector<int>* fragLens,
                    std::FILE* err);

// Runs the survey that `command` (a kRun command line whose breaksDown() is
// true) asks for, with the files of `argv` from command.fileIndex on, using
// `kernel`. Writes the report or the table to `out` and every message to
// `err`. Returns the exit status.
int runBreakdown(const CommandLine& command, int argc, char** argv,
                 const ScanKernel& kernel, std::FILE* out, std::FILE* err);

}  // namespace gcwindow

#endif  // GCWINDOW_CLI_BREAKDOWN_H_
