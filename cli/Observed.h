// The GC bias mode of the command line (--observed): reads the regions, has
// the run engine run a BiasRun (bias/BiasJob.h) over the genome files and
// the samples, and writes the bias table (or Picard's metrics, or
// deepTools' frequency file), the summary and the chart. Also
// --expected-table, which writes the genome's windows for --lengths in the
// table --expected reads.
//
// Memory: that of BiasRun (the genome's planes, 0.28 bytes a base), and the
// regions.
#ifndef GCWINDOW_CLI_OBSERVED_H_
#define GCWINDOW_CLI_OBSERVED_H_

#include <cstdio>

#include "cli/Driver.h"
#include "cli/Messages.h"
#include "cli/Options.h"
#include "scan/KernelTable.h"

namespace gcwindow {

// Runs the GC bias mode `command` asks for (command.observed not empty),
// with the genome files of `argv` from command.fileIndex on, using
// `kernel`; writes what stdout holds to `out` and every message through
// `messages`. A genome file or sample read only in part, or not at all, is
// an input that failed (status 1, as --strict); a sample refused for what
// the command line lacks (single-end reads without --fragment-length) or a
// malformed fragments file, and an expected table that doesn't fit, refuse
// the run (status 2).
RunProblems runObserved(const CommandLine& command, int argc, char** argv,
                        const ScanKernel& kernel, std::FILE* out,
                        Messages& messages);

// Writes the table of the genome's windows at every length of --lengths
// that --expected reads (command.expectedTable).
RunProblems runExpectedTable(const CommandLine& command, int argc, char** argv,
                             const ScanKernel& kernel, std::FILE* out,
                             Messages& messages);

}  // namespace gcwindow

#endif  // GCWINDOW_CLI_OBSERVED_H_
