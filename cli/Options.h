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
#include <string>
#include <vector>

#include "cli/Messages.h"
#include "counts/Grouping.h"
#include "io/SampleReader.h"
#include "runs/Request.h"

namespace gcwindow {

// What a command line asks for.
enum class Action { kRun, kHelp, kVersion, kRefused };

// How a fragment-length argument reads.
enum class FragLenStatus { kOk, kNegative, kOutOfRange };

struct FragLen {
  FragLenStatus status = FragLenStatus::kOk;
  long long value = 0;    // the number read; 0 when the text holds no number
  const char* text = "";  // the argument as typed
};

// Reads `text` as a decimal integer the way "%d" does: leading white space is
// skipped, an optional sign and the digits after it are read, and the rest is
// ignored ("12abc" is 12). Text with no number ("abc", "") reads as 0. A
// negative number is kNegative; one outside the signed 32-bit range is
// kOutOfRange.
FragLen parseFragLen(const char* text);

// Judges the fragment length `parsed`: sets `*fragLen` and returns true, or
// returns false after one line on `messages` saying why it is refused
// (negative, or beyond INT_MAX).
bool acceptFragLen(const FragLen& parsed, int* fragLen, Messages& messages);

// Reads the fragment length `text` as parseFragLen does and judges it as
// acceptFragLen does.
bool readFragLen(const char* text, int* fragLen, Messages& messages);

// Reads the --lengths LIST `text` into `fragLens`: comma-separated lengths,
// each read like the positional fragment length (parseFragLen), or ranges
// FIRST-LAST of every length from FIRST to LAST, in the order given.
// Returns false, after one line on `messages`, for a refused length, a
// range that runs backwards, or a length given twice.
bool readLengthList(const char* text, std::vector<int>* fragLens,
                    Messages& messages);

// The outputs of the GC bias mode that --format puts on stdout (the names
// of views/Outputs.h's rows).
constexpr char FORMAT_TABLE[] = "table";

struct CommandLine {
  Action action = Action::kRun;
  // The files after the options: genome files (FASTA, 2bit), or with
  // --merge the reports, as typed. Only meaningful for kRun, like the
  // fields below.
  std::vector<std::string> paths;
  // The fragment length as read, judged when the run is asked
  // (acceptFragLen); none with --lengths, --merge or the GC bias mode.
  FragLen fragLen;
  // --lengths: the fragment lengths, in the order given; empty without.
  std::vector<int> lengths;
  bool lengthList = false;
  // Where -o writes the report or table; null (or "-") for stdout. Points
  // into argv, as the other paths and names below do.
  const char* outputPath = nullptr;
  // Where --plot writes the SVG chart; null for no chart.
  const char* plotPath = nullptr;
  // --quiet: no per-file lines and no progress line; problems still show.
  bool quiet = false;
  // --merge: the arguments are reports to add up, not FASTA files.
  bool merge = false;
  // --strict: an input that could not be opened or read to its end makes
  // the exit status 1.
  bool strict = false;
  // Where --theoretical-gc writes the curve; null for none.
  const char* curvePath = nullptr;
  // The name --name gives the curve; null for the one made from the inputs.
  const char* curveName = nullptr;
  // --within-records: windows never span two records.
  bool withinRecords = false;
  // --by: one distribution (or bias) per file, record or region; kTotal
  // when not given.
  Grouping grouping = Grouping::kTotal;
  bool groupingGiven = false;
  // --nonzero: the table has only the rows with fragments.
  bool nonzero = false;
  // --exclude and --include: the BED files; null without.
  const char* excludePath = nullptr;
  const char* includePath = nullptr;

  // Whether the run breaks the distribution down or masks regions, rather
  // than only counting every window of every file together.
  bool breaksDown() const {
    return withinRecords || grouping != Grouping::kTotal || lengthList ||
           excludePath != nullptr || includePath != nullptr;
  }
  // Whether stdout gets a table rather than a report: --by or --lengths.
  bool table() const { return grouping != Grouping::kTotal || lengthList; }
  // Threads for the run (-t), from 1 to MAX_THREADS (engine/RunEngine.h); 0
  // when not given: as many as the CPUs the process may run on.
  unsigned threads = 0;
  // The threads a run takes: -t's, else the CPUs the process may run on.
  unsigned threadsToUse() const;

  // The GC bias mode: --observed's samples, in the order given (points
  // into argv); empty outside the mode.
  std::vector<const char*> observed;
  // --fragment-length, --max-fragment, --min-mapq, --keep-duplicates: how
  // the samples' fragments are made and filtered.
  SampleOptions sample;
  // --summary: where the summary goes; null for none. --format: the name
  // of what stdout holds (an output of views/Outputs.h). --expected: an
  // expected table read in place of the genome's windows; null to count
  // them. --expected-table: with --lengths, write that table rather than
  // the --lengths one.
  const char* summaryPath = nullptr;
  const char* format = FORMAT_TABLE;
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

  // The requests of a kRun command line: a survey of its files with
  // `fragLens` (the judged fragment length, or the --lengths), the GC bias
  // of its samples (or the expected table), and the merge of its reports.
  SurveyRequest surveyRequest(std::vector<int> fragLens) const;
  BiasRequest biasRequest() const;
  MergeRequest mergeRequest() const;
};

// Reads the options of `argv` (argc of at least 2). --help and --version
// take effect where they stand, ignoring what follows. An unknown option, an
// option without its argument, a value given to an option that takes none,
// a value an option does not take (--by other than file, record or region,
// -t 0, a --lengths list with a refused length),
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
