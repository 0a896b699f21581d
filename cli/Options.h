// The options of a gcwindow command line: one table of every option, the
// parser that reads the options in front of the fragment length, and the
// help text made from the same table.
//
// Options come first. "--" ends them; so does the first argument that is not
// an option: "-" alone, or an argument that does not start with '-', or '-'
// followed by a digit (a negative fragment length, refused later as such).
// That argument is the fragment length and every later one is a file path,
// whatever it looks like. With --lengths there is no fragment length on its
// own: that argument and every later one are file paths. With --merge there
// is no fragment length either: that argument and every later one are reports
// to add up.
#ifndef GCWINDOW_CLI_OPTIONS_H_
#define GCWINDOW_CLI_OPTIONS_H_

#include <cstdio>
#include <vector>

#include "cli/Messages.h"

namespace gcwindow {

// What a command line asks for.
enum class Action { kRun, kHelp, kVersion, kRefused };

// What --by breaks the distribution down by.
enum class GroupBy { kNone, kFile, kRecord };

// What --format writes on stdout in the GC bias mode.
enum class BiasFormat { kTable, kPicard, kDeeptools };

struct CommandLine {
  Action action = Action::kRun;
  // Index in argv of the fragment length; 0 with --lengths, which has none.
  // With --merge, the index of the first report. Only meaningful for kRun,
  // like the fields below.
  int fragLenIndex = 0;
  // Index in argv of the first file path; argc when there is none.
  int fileIndex = 0;
  // Where -o writes the report or table; null (or "-") for stdout. Points
  // into argv.
  const char* outputPath = nullptr;
  // Where --plot writes the SVG chart; null for no chart. Points into argv.
  const char* plotPath = nullptr;
  // --quiet: no per-file lines and no progress line; problems still show.
  bool quiet = false;
  // --merge: the arguments are reports to add up, not FASTA files.
  bool merge = false;
  // --strict: an input that could not be opened or read to its end makes
  // the exit status 1.
  bool strict = false;
  // Where --theoretical-gc writes the curve; null for none. Points into argv.
  const char* curvePath = nullptr;
  // The name --name gives the curve; null for the one made from the inputs.
  const char* curveName = nullptr;
  // --within-records: windows never span two records.
  bool withinRecords = false;
  // --by: a table of one distribution per file or per record.
  GroupBy groupBy = GroupBy::kNone;
  // --lengths: the comma-separated fragment lengths as given; null without.
  const char* lengths = nullptr;
  // --nonzero: the table has only the rows with fragments.
  bool nonzero = false;
  // --exclude and --include: the BED files; null without.
  const char* excludePath = nullptr;
  const char* includePath = nullptr;

  // Whether the run breaks the distribution down or masks regions, rather
  // than only counting every window of every file together.
  bool breaksDown() const {
    return withinRecords || groupBy != GroupBy::kNone || lengths != nullptr ||
           excludePath != nullptr || includePath != nullptr;
  }
  // Threads for the run (-t), from 1 to MAX_THREADS (engine/RunEngine.h); 0
  // when not given: as many as the CPUs the process may run on.
  unsigned threads = 0;
  // The threads a run takes: -t's, else the CPUs the process may run on.
  unsigned threadsToUse() const;

  // The GC bias mode: --observed's samples, in the order given (points
  // into argv); empty outside the mode.
  std::vector<const char*> observed;
  // --fragment-length: single-end reads are extended to it; 0 when not
  // given. --max-fragment: the longest fragment counted. --min-mapq: the
  // least mapping quality counted. --keep-duplicates: duplicates count.
  int fragmentLength = 0;
  int maxFragment = 1000;
  int minMapq = 0;
  bool keepDuplicates = false;
  // --summary: where the summary goes; null for none. --format: what
  // stdout holds. --expected: an expected table read in place of the
  // genome's windows; null to count them. --expected-table: with --lengths,
  // write that table rather than the --lengths one.
  const char* summaryPath = nullptr;
  BiasFormat format = BiasFormat::kTable;
  bool formatGiven = false;
  const char* expectedPath = nullptr;
  bool expectedTable = false;
  // Which of the options above was given first, as typed; null for none.
  const char* biasOption = nullptr;

  // Whether an input that could not be read whole fails the run (status 1):
  // with --strict, and always in the GC bias mode, whose answer from part
  // of a genome or sample would be wrong.
  bool inputsMustBeWhole() const {
    return strict || !observed.empty() || expectedTable;
  }
};

// Reads the options of `argv` (argc of at least 2). --help and --version
// take effect where they stand, ignoring what follows. An unknown option, an
// option without its argument, a value given to an option that takes none,
// a value an option does not take (--by other than file or record, -t 0),
// an option given twice that may be given once (--by, --lengths, --exclude,
// --include), a command line without a fragment length (without --lengths;
// without a report, with --merge), --merge with an option of a survey's
// (--within-records, --by, --lengths, --exclude, --include),
// --theoretical-gc with --by or --lengths (it writes one distribution), or
// "--plot -" or "--theoretical-gc -" (standard output holds the report) is
// kRefused, after one line on `messages` that names the argument as typed
// (through printable()) and points at --help.
CommandLine parseCommandLine(int argc, char** argv, Messages& messages);

// Says the usage text, which a command line with no argument at all gets.
void printUsage(Messages& messages);

// Writes the help: the usage line, what the report is and every option with
// its argument and default.
void printHelp(std::FILE* out);

// Writes every option, as in the help but in whole sentences with what the
// manual says beyond, as the body of the man page's OPTIONS section (roff).
void printOptionsRoff(std::FILE* out);

// Writes every option as the README's Markdown table: option, what it does
// (the help line), default.
void printOptionsMarkdown(std::FILE* out);

// Writes "gcwindow <version>", the version the build was made from, and on a
// second line "kernel: <name>", the scan kernel a run uses.
void printVersion(std::FILE* out, const char* kernelName);

}  // namespace gcwindow

#endif  // GCWINDOW_CLI_OPTIONS_H_
