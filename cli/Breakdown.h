// The gcwindow run broken down: the options that keep windows inside
// records (--within-records), print one distribution per file or per record
// (--by), count several fragment lengths from one read (--lengths), or mask
// regions as N (--exclude, --include). Reads the fragment lengths and the
// regions into a plan, refusing the command line before any FASTA file is
// read when one is wrong; has the run engine scan the files
// (engine/BreakdownJob); and writes the report (when only windows or
// regions change) or the tidy table, the chart, and a line for regions that
// named no record of the files read.
//
// Memory: that of BreakdownJob, and the regions.
#ifndef GCWINDOW_CLI_BREAKDOWN_H_
#define GCWINDOW_CLI_BREAKDOWN_H_

#include <cstdio>
#include <optional>
#include <vector>

#include "cli/Driver.h"
#include "cli/Messages.h"
#include "cli/Options.h"
#include "records/RegionSet.h"
#include "scan/KernelTable.h"

namespace gcwindow {

// Reads the --lengths LIST `text` into `fragLens`: comma-separated lengths,
// each read like the positional fragment length (parseFragLen), or ranges
// FIRST-LAST of every length from FIRST to LAST, in the order given.
// Returns false, after one line on `messages`, for a refused length, a
// range that runs backwards, or a length given twice.
bool readLengthList(const char* text, std::vector<int>* fragLens,
                    Messages& messages);

// Reads the BED file `path` ("-": standard input) into `regions`. Returns
// false after a line on `messages`.
bool readRegions(const char* path, std::optional<RegionSet>* regions,
                 Messages& messages);

// Says, for the regions of `path`, how many record names met no record of
// the files read (`met`, by the regions' record number), and the first.
void sayUnmet(const char* path, const RegionSet& regions,
              const std::vector<bool>& met, Messages& messages);

// Runs the survey that `command` (a kRun command line whose breaksDown() is
// true) asks for, with the files of `argv` from command.fileIndex on, using
// `kernel`. Writes the report or the table to `out` and every message
// through `messages`. Returns what went wrong.
RunProblems runBreakdown(const CommandLine& command, int argc, char** argv,
                         const ScanKernel& kernel, std::FILE* out,
                         Messages& messages);

}  // namespace gcwindow

#endif  // GCWINDOW_CLI_BREAKDOWN_H_
