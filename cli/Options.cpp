/*
 * Turns argv into a CommandLine and writes the option list as help text, roff and Markdown. All of
 * it comes from one table, kOptions. readOptions walks the arguments, finds each option in the
 * table, takes its value from "=" or the next argument, and lets the entry's apply function set
 * fields. Where the options end, positionals (or biasPositionals for --observed and
 * --expected-table) checks which options go together and collects the remaining arguments.
 * parseCommandLine then refuses two readers of standard input. The CommandLine is later turned
 * into a SurveyRequest, BiasRequest or MergeRequest.
 */
#include "cli/Options.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/Messages.h"
#include "engine/RunEngine.h"
#include "io/ByteSource.h"
#include "views/Outputs.h"

#ifndef GCWINDOW_VERSION
#error "GCWINDOW_VERSION must be defined by the build"
#endif

namespace gcwindow {
namespace {

// The six characters isspace accepts in the C locale, tested directly so the current locale has no
// effect on how a fragment length is skipped to.
bool isCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// One entry of kOptions. readOptions parses with it, and printHelp, printOptionsRoff and
// printOptionsMarkdown all print from it, so a field changed here changes both the parsing and
// every listing.
struct Option {
  char shortName;            // '\0' when there is no one-letter form
  const char* longName;      // without the leading "--"
  const char* argName;       // the argument's name in the help; null for none
  const char* help;          // one line for the help
  const char* defaultValue;  // for the help; null for options without one
  // Applies the option; returns null, or why the value is refused
  // ("takes file, record or region"), or ALREADY_SAID when it has said a
  // line of its own on `messages`.
  const char* (*apply)(CommandLine& line, const char* value,
                       Messages& messages);
  // What the argument must be, for the refusal of an option given without
  // it ("a number of threads from 1 to 1024"); null: "a <argName>".
  const char* argWords = nullptr;
  // What the manual says beyond the help line: whole sentences, plain text;
  // null for nothing more.
  const char* more = nullptr;
};

// Returned by setOnce and by the --by, --lengths and --format entries when their option repeats;
// readOptions prefixes "Option <arg> ".
constexpr char ONLY_ONCE[] = "may be given only once";
// What an option's apply returns when it has said its refusal itself.
constexpr char ALREADY_SAID[] = "";

// Sets `*field` to `value` unless it was set before.
const char* setOnce(const char** field, const char* value) {
  // Any earlier value counts, even an identical one: "-o a -o a" is refused.
  if (*field != nullptr) return ONLY_ONCE;
  *field = value;
  return nullptr;
}

// Sets `*number` from `value`, a whole number from `least` to `most` in
// digits only; returns `refusal` otherwise.
const char* setNumber(int* number, const char* value, long least, long most,
                      const char* refusal) {
  // n grows by one decimal digit per step and is checked against `most` each time, so with `most`
  // at 1 << 30 it can never overflow a long.
  long n = 0;
  // An empty value is refused, and so is a sign: "+5" and "-1" fail at the first character.
  if (*value == '\0') return refusal;
  for (const char* p = value; *p != '\0'; ++p) {
    // Leading zeros are accepted: "007" sets 7.
    if (*p < '0' || *p > '9') return refusal;
    n = n * 10 + (*p - '0');
    // The check stops early on long inputs: with most 255, "300" is refused on its third digit.
    if (n > most) return refusal;
  }
  // "0" with least 1 is refused here, after the loop, since every digit passed.
  if (n < least) return refusal;
  *number = static_cast<int>(n);
  return nullptr;
}

// Why --format refuses a name: "takes table, picard or deeptools", the
// outputs that may go to stdout.
const char* formatRefusal() {
  // Built once on the first call and kept in a static, so the returned pointer outlives the call
  // and can be read by refuse later.
  static const std::string words = "takes " + formatNames();
  return words.c_str();
}

// The default of --max-fragment, as the help shows it.
const std::string kMaxFragmentDefault = std::to_string(DEFAULT_MAX_FRAGMENT);

// Notes `name` as the first option of the GC bias mode given.
void biasOption(CommandLine& line, const char* name) {
  // Only the first bias option is recorded, so a "needs --observed" refusal names the first one
  // the user typed.
  if (line.biasOption == nullptr) line.biasOption = name;
}

// Sets `*threads` from `value`, a whole number from 1 to MAX_THREADS in
// digits only; returns why not otherwise.
const char* setThreads(unsigned* threads, const char* value) {
  // Ties the literal 1024 in the refusal to MAX_THREADS, so a change of the constant fails the
  // build until the words are changed too.
  static_assert(MAX_THREADS == 1024, "the refusal gives the largest");
  static const char kRefusal[] = "takes a number of threads from 1 to 1024";
  // The count is checked after each digit, so an overlong argument ("99999") is refused on its
  // fourth digit before it can overflow.
  unsigned long count = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return kRefusal;
    count = count * 10 + static_cast<unsigned long>(*p - '0');
    if (count > MAX_THREADS) return kRefusal;
  }
  // Catches "0" and also an empty value, which the loop leaves at 0.
  if (count < 1) return kRefusal;
  *threads = static_cast<unsigned>(count);
  return nullptr;
}

// Every option, in the order the help lists them. An option added here is
// parsed and listed in the help.
const Option kOptions[] = {
    {'h', "help", nullptr, "print this help and exit", nullptr,
     [](CommandLine& line, const char*, Messages&) -> const char* {
       // After any apply, readOptions returns at once when the action is no longer kRun, so
       // arguments after --help are not read or checked.
       line.action = Action::kHelp;
       return nullptr;
     }},
    {'\0', "version", nullptr, "print the version and exit", nullptr,
     [](CommandLine& line, const char*, Messages&) -> const char* {
       line.action = Action::kVersion;
       return nullptr;
     },
     nullptr,
     "The second line names the scan kernel a run uses (kernel: avx512, say)."},
    {'o', "output", "FILE",
     "write the report or table to FILE instead of stdout (gzip when FILE "
     "ends in .gz)",
     "stdout",
     [](CommandLine& line, const char* value, Messages&) {
       // The only output path taken through setOnce among -o, --plot and --theoretical-gc; the
       // other two keep the last value given.
       return setOnce(&line.outputPath, value);
     },
     nullptr,
     "FILE is written under a temporary name and renamed into place once "
     "whole, so a run that fails leaves no part of it; FILE may not be a "
     "file the run reads, nor the file of another option; - is stdout."},
    {'\0', "plot", "FILE",
     "also write an SVG bar chart of the distribution to FILE (with --by "
     "or --lengths, a line per distribution)",
     "no chart",
     [](CommandLine& line, const char* value, Messages&) -> const char* {
       // A later --plot replaces an earlier one; "--plot -" is refused in readOptions right after
       // this apply.
       line.plotPath = value;
       return nullptr;
     },
     nullptr,
     "The bar chart has the GC fraction across, fragments up, the mean GC "
     "fraction marked, and a title with the fragment length, the number of "
     "files read and the number of fragments; with --by or --lengths it has "
     "one line per distribution (up to 12), each its share of fragments "
     "per percent of GC, so that lengths compare. The report on standard "
     "output does not change. FILE may not "
     "be - (standard output holds the report), nor a file the run reads, nor "
     "the file of another option; it is written under a temporary name and "
     "renamed into place."},
    {'q', "quiet", nullptr,
     "no per-file lines, no progress line; problems still show", nullptr,
     [](CommandLine& line, const char*, Messages&) -> const char* {
       // Only sets the flag; what it silences is up to the code that prints per-file and progress
       // lines.
       line.quiet = true;
       return nullptr;
     }},
    {'\0', "theoretical-gc", "FILE",
     "also write the distribution to FILE as the theoretical GC curve that "
     "MultiQC draws beside FastQC's",
     "no curve",
     [](CommandLine& line, const char* value, Messages&) -> const char* {
       // As with --plot, the last --theoretical-gc wins, and "-" is refused by readOptions after
       // this apply.
       line.curvePath = value;
       return nullptr;
     },
     nullptr,
     "The curve is a first line \"# FastQC theoretical GC content curve: "
     "NAME\", then 101 lines P<TAB>V for P from 0 to 100, where V is the "
     "percentage of all fragments whose GC fraction rounds, halves up, to P "
     "percent, with three decimals. FILE may not be -, nor a file the run "
     "reads, nor the file of another option."},
    {'\0', "name", "NAME", "the genome's name in the --theoretical-gc curve",
     "the file's name, or the number of files",
     [](CommandLine& line, const char* value, Messages&) -> const char* {
       // Used only for the curve's heading; positionals does not refuse --name without
       // --theoretical-gc.
       line.curveName = value;
       return nullptr;
     }},
    {'\0', "merge", nullptr,
     "add up reports instead: every argument is a report of gcwindow (or - "
     "for stdin), and there is no fragment length",
     nullptr,
     [](CommandLine& line, const char*, Messages&) -> const char* {
       // Sets merge mode; positionals then reads every argument as a report and takes no fragment
       // length.
       line.merge = true;
       return nullptr;
     },
     nullptr,
     "The report on standard output is the one a single run over all the files "
     "of those reports would write; the chart and the curve are made from it. "
     "A report that can't be opened or read to its end, is not a report, has "
     "another fragment length than the first, or would take a count past 2^64 "
     "- 1 refuses the merge with one line on standard error and status 2."},
    {'\0', "strict", nullptr,
     "exit with status 1 when an input could not be opened or read to its "
     "end; for pipelines",
     nullptr,
     [](CommandLine& line, const char*, Messages&) -> const char* {
       // Only recorded here; the exit status it changes is decided where the run's problems are
       // counted.
       line.strict = true;
       return nullptr;
     },
     nullptr,
     "Without it such a run exits with 0, as callers may name files that do "
     "not exist on purpose."},
    {'\0', "within-records", nullptr,
     "keep windows inside records: each record is scanned as its own text",
     "windows run across records",
     [](CommandLine& line, const char*, Messages&) -> const char* {
       // Counts as a breakdown option, so breakdownOption makes --merge refuse it.
       line.withinRecords = true;
       return nullptr;
     },
     nullptr,
     "The window that ends at a record's last character is then not counted, "
     "as for a file; the report keeps its format."},
    {'\0', "by", "WHAT",
     "print a table of one distribution per file, per record or per region "
     "(WHAT: file, record or region; record implies --within-records, "
     "region needs --include)",
     "one report of all files",
     [](CommandLine& line, const char* value, Messages&) -> const char* {
       // groupingGiven records that --by appeared, because the grouping field alone starts at
       // kTotal and cannot show whether it was given.
       if (line.groupingGiven) return ONLY_ONCE;
       Grouping grouping = Grouping::kTotal;
       // A name groupingNamed does not know is refused, and so is one that resolves to kTotal,
       // since --by must split the report.
       if (!groupingNamed(value, &grouping) || grouping == Grouping::kTotal) {
         return "takes file, record or region";
       }
       line.grouping = grouping;
       line.groupingGiven = true;
       return nullptr;
     },
     nullptr,
     "The table has the columns file (and record), fragment_length, gc_count, "
     "gc_fraction and fragments, one row for every G/C count of every file or "
     "record read, in command-line order. With region, each name of the "
     "--include BED file (its fourth column; a line without one is its own "
     "region, named record:start-end) gets the distribution of the windows "
     "wholly inside one of its regions, in a table whose first column is "
     "region, names in the order of their first line; with --observed, its "
     "own rows of the bias table, of the fragments wholly inside one of its "
     "regions."},
    {'\0', "lengths", "LIST",
     "count each comma-separated fragment length (or range FIRST-LAST) of "
     "LIST in one read and print a table; every argument is then a file",
     "the one fragment length",
     [](CommandLine& line, const char* value,
        Messages& messages) -> const char* {
       // lengthList is set before parsing, so a second --lengths is refused even when the first
       // one failed.
       if (line.lengthList) return ONLY_ONCE;
       line.lengthList = true;
       // readLengthList says its own line on failure, so ALREADY_SAID makes readOptions return
       // refused() without a second message.
       return readLengthList(value, &line.lengths, messages) ? nullptr
                                                             : ALREADY_SAID;
     },
     nullptr,
     "Each length's rows equal a run with that length alone; a length given "
     "twice is refused."},
    {'\0', "nonzero", nullptr,
     "with --by or --lengths, write only the rows with fragments",
     "every G/C count's row",
     [](CommandLine& line, const char*, Messages&) -> const char* {
       line.nonzero = true;
       return nullptr;
     },
     nullptr,
     "A G/C count without a row then has no fragments: a reader of the table "
     "must take every count from 0 to the fragment length that has no row as "
     "0."},
    {'\0', "exclude", "BED",
     "count every position inside a region of BED (plain or gzip; - for "
     "stdin) as N",
     "no regions",
     [](CommandLine& line, const char* value, Messages&) {
       return setOnce(&line.excludePath, value);
     },
     nullptr,
     "The BED file is tab-separated, 0-based and half-open; its first three "
     "columns are used, and lines starting with #, track or browser are "
     "skipped. A malformed line, or one longer than 1048576 bytes, refuses the "
     "run before any FASTA file is read; regions naming a record no file holds "
     "get one line after the run."},
    {'\0', "include", "BED",
     "count every position outside all regions of BED (plain or gzip; - "
     "for stdin) as N",
     "no regions",
     [](CommandLine& line, const char* value, Messages&) {
       return setOnce(&line.includePath, value);
     },
     nullptr,
     "Both --exclude and --include may be given, each once: the counts equal "
     "those of the files masked with N at those positions."},
    {'\0', "observed", "SAMPLE",
     "measure the GC bias of SAMPLE (BAM, CRAM or a fragments file; may be "
     "given again) against the genome files: every argument is then a "
     "genome file",
     "no GC bias",
     [](CommandLine& line, const char* value, Messages&) -> const char* {
       // Each --observed adds a sample in command-line order; biasRequest passes them on in that
       // order.
       line.observed.push_back(value);
       return nullptr;
     },
     nullptr,
     "SAMPLE is judged by its content: BAM, CRAM or SAM (read with htslib), "
     "or a fragments file of tab-separated record, start and end (0-based, "
     "half-open; plain or gzip; # lines skipped). stdout gets the table of "
     "expected and observed fragments and their ratio by GC percent, 101 "
     "rows per sample (see the guide, GC bias of sequencing data). A genome "
     "file or sample that can't be read whole ends the run with status 1."},
    {'\0', "fragment-length", "L",
     "with --observed, extend single-end reads to L from their 5' end",
     "needed for single-end reads",
     [](CommandLine& line, const char* value, Messages&) {
       // Noted before the number is checked, so "--fragment-length 0" is refused for its value,
       // not for lacking --observed.
       biasOption(line, "--fragment-length");
       // Lengths from 1 to 2^30 (1073741824); the same bound is used for --max-fragment.
       return setNumber(&line.sample.fragmentLength, value, 1, 1 << 30,
                        "takes a fragment length of 1 or more");
     }},
    {'\0', "max-fragment", "N",
     "with --observed, count fragments of at most N bases",
     kMaxFragmentDefault.c_str(),
     [](CommandLine& line, const char* value, Messages&) {
       biasOption(line, "--max-fragment");
       return setNumber(&line.sample.maxFragment, value, 1, 1 << 30,
                        "takes a fragment length of 1 or more");
     }},
    {'\0', "min-mapq", "Q",
     "with --observed, count reads of mapping quality Q or more", "0",
     [](CommandLine& line, const char* value, Messages&) {
       biasOption(line, "--min-mapq");
       // Unlike the lengths, 0 is allowed, and it is the listed default.
       return setNumber(&line.sample.minMapq, value, 0, 255,
                        "takes a mapping quality from 0 to 255");
     }},
    {'\0', "keep-duplicates", nullptr,
     "with --observed, count reads marked as duplicates",
     "duplicates are skipped",
     [](CommandLine& line, const char*, Messages&) -> const char* {
       biasOption(line, "--keep-duplicates");
       // keepDuplicates is a field of line.sample, which biasRequest copies whole into the
       // request.
       line.sample.keepDuplicates = true;
       return nullptr;
     }},
    {'\0', "summary", "FILE",
     "with --observed, also write a row of figures per sample to FILE",
     "no summary",
     [](CommandLine& line, const char* value, Messages&) {
       biasOption(line, "--summary");
       // The bias mode's only setOnce path besides --expected; a second --summary is refused.
       return setOnce(&line.summaryPath, value);
     },
     nullptr,
     "The figures: fragments read, counted and skipped by reason, mean and "
     "median fragment length, observed and expected mean GC, AT and GC "
     "dropout, the total-variation distance and the GC range where the "
     "ratio stays within 0.8 to 1.25. With --format picard, Picard's "
     "summary metrics instead."},
    {'\0', "format", "WHAT",
     "with --observed, what stdout holds: table, picard (Picard's GC bias "
     "metrics) or deeptools (deepTools' frequency file)",
     "table",
     [](CommandLine& line, const char* value, Messages&) -> const char* {
       biasOption(line, "--format");
       // The flag is set before the name is checked, so a bad first --format still makes a second
       // one "given only once".
       if (line.formatGiven) return ONLY_ONCE;
       line.formatGiven = true;
       // Only outputs of bias results that also have a summary writer qualify; any other name gets
       // formatRefusal's words.
       const Output* output = findOutput(ResultKind::kBias, value);
       if (output == nullptr || output->summary == nullptr) {
         return formatRefusal();
       }
       // format points at the output's own name, not at argv, so later strcmp against FORMAT_TABLE
       // compares canonical names.
       line.format = output->name;
       return nullptr;
     },
     nullptr,
     "picard and deeptools take one sample. picard writes the detail "
     "metrics MultiQC's Picard section reads (and --summary the summary "
     "metrics); deeptools the observed, expected and ratio by G/C count at "
     "--fragment-length (else the median fragment length) that "
     "correctGCBias reads."},
    {'\0', "expected", "TABLE",
     "with --observed, read the genome's windows from TABLE (made by "
     "--expected-table) rather than count them",
     "count them",
     [](CommandLine& line, const char* value, Messages&) {
       // Counts as a bias option, so --expected without --observed is refused, even alongside
       // --expected-table.
       biasOption(line, "--expected");
       return setOnce(&line.expectedPath, value);
     },
     nullptr,
     "TABLE may be plain or gzip. It is refused (status 2) when it lacks a "
     "length a sample needs, or was made from another genome or with other "
     "regions: its second line records digests of both."},
    {'\0', "expected-table", nullptr,
     "with --lengths, write the table of the genome's windows that "
     "--expected reads instead",
     "the --lengths table",
     [](CommandLine& line, const char*, Messages&) -> const char* {
       // A flag only; biasPositionals requires --lengths with it and refuses most other options.
       line.expectedTable = true;
       return nullptr;
     },
     nullptr,
     "Its windows are those of the GC bias mode: inside records, the one "
     "ending at a record's last base included; --exclude and --include "
     "apply. A lab makes it once per genome and regions (--lengths 50-1000, "
     "say), and each later sample costs only its own reading."},
    {'t', "threads", "N", "use at most N threads, decompression included",
     "the CPUs this process may run on",
     [](CommandLine& line, const char* value, Messages&) {
       // threads stays 0 when -t is absent; threadsToUse then asks availableCpus.
       return setThreads(&line.threads, value);
     },
     "a number of threads from 1 to 1024",
     "The report, every line on standard error and the exit status are the "
     "same whatever N is; with -t 1 no other thread is started."},
};

// What "--" does.
constexpr char kEndOfOptions[] =
    "end the options: the next argument is the fragment length (with "
    "--lengths, the first file)";

// Help lines wider than this put the default on a line of its own.
constexpr std::size_t HELP_COLUMNS = 79;

// Locale-free digit test, matching the digit loops of setNumber and setThreads.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True for an argument the parser reads as an option; "-" alone and a
// negative number are not options.
bool looksLikeOption(const char* arg) {
  // "-5" falls through to the positionals, so a negative fragment length gets parseFragLen's "is
  // negative" line, not "Unknown option".
  return arg[0] == '-' && arg[1] != '\0' && !isDigit(arg[1]);
}

// Finds the option `arg` names ("-h", "--plot", "--plot=FILE"); sets `value`
// to the text after '=' when there is one. Returns null for no option.
const Option* findOption(const char* arg, const char** value) {
  *value = nullptr;
  // Entries are tried in table order; the first match wins.
  for (const Option& option : kOptions) {
    // A short form must be exactly two characters: "-t4" and "-t=4" match nothing and are refused
    // as unknown.
    if (arg[1] != '-') {
      if (option.shortName != '\0' && arg[1] == option.shortName &&
          arg[2] == '\0')
        return &option;
      continue;
    }
    // A prefix match alone is not enough: "--expected-table" matches "expected" for eight
    // characters, then finds '-' instead of '\0' or '=', and goes on to the later "expected-table"
    // entry.
    const std::size_t n = std::strlen(option.longName);
    if (std::strncmp(arg + 2, option.longName, n) != 0) continue;
    if (arg[2 + n] == '\0') return &option;
    if (arg[2 + n] == '=') {
      *value = arg + 3 + n;
      return &option;
    }
  }
  // Unique prefixes are not accepted: "--thr" finds nothing.
  return nullptr;
}

// A refused command line, whose line has been said.
CommandLine refused() {
  // A fresh CommandLine, so no field set by options before the refusal reaches the caller.
  CommandLine line;
  line.action = Action::kRefused;
  return line;
}

// Says the problem at once on standard error, with the tab-and-"!!" prefix the other refusals use,
// then drops the line.
CommandLine refuse(Messages& messages, const std::string& problem) {
  messages.sayNow("\t!!%s: see gcwindow --help\n", problem.c_str());
  return refused();
}

// Why --by region is refused without --include.
constexpr char kRegionNeedsInclude[] =
    "Option --by region needs --include (its regions' names are the groups)";

// The first option of a survey's breakdown that `line` gives, as typed
// without its value ("--by"); null for none.
const char* breakdownOption(const CommandLine& line) {
  // The order of these checks decides which option the --merge refusal names: with both --lengths
  // and --exclude, it names --lengths.
  if (line.withinRecords) return "--within-records";
  if (line.grouping != Grouping::kTotal) return "--by";
  if (line.lengthList) return "--lengths";
  if (line.excludePath != nullptr) return "--exclude";
  if (line.includePath != nullptr) return "--include";
  return nullptr;
}

// Completes `line` once the options end at argv[first]: the fragment length
// there and the files after it; with --lengths, the files from there; with
// --merge, the reports from there. Refuses options that don't go together.
// Completes a command line of the GC bias mode (or of --expected-table):
// every argument from argv[first] on is a genome file. Refuses what does
// not go with it.
CommandLine biasPositionals(CommandLine line, int first, int argc, char** argv,
                            Messages& messages) {
  // Builds every "--observed and X" refusal, so each pairing keeps the same wording.
  const auto apart = [&](const char* other) {
    return refuse(messages, std::string("Options --observed and ") + other +
                                " don't go together");
  };
  // The checks run in this order, and the first that fails gives the only message.
  if (!line.observed.empty()) {
    if (line.merge) return apart("--merge");
    if (line.lengthList) return apart("--lengths");
    if (line.grouping == Grouping::kFile) return apart("--by file");
    if (line.curvePath != nullptr) return apart("--theoretical-gc");
    if (line.nonzero) return apart("--nonzero");
    if (line.expectedTable) return apart("--expected-table");
    // line.format holds the output's canonical name, so a plain strcmp tells table from picard or
    // deeptools.
    const bool table = std::strcmp(line.format, FORMAT_TABLE) == 0;
    // Built once for the messages below; groupingName gives the --by value back as a word.
    const std::string by = std::string("--by ") + groupingName(line.grouping);
    // "--format picard --observed a.bam --observed b.bam" stops here: "Option --format picard
    // takes one --observed sample".
    if (!table && line.observed.size() > 1) {
      return refuse(messages, std::string("Option --format ") + line.format +
                                  " takes one --observed sample");
    }
    if (!table && line.grouping != Grouping::kTotal) {
      return refuse(messages, "Options --format and " + by +
                                  " don't go together (the formats are of "
                                  "whole samples)");
    }
    if (line.expectedPath != nullptr && line.grouping != Grouping::kTotal) {
      return refuse(messages, "Options --expected and " + by +
                                  " don't go together (the table holds the "
                                  "whole genome's windows)");
    }
    if (line.grouping == Grouping::kRegion && line.includePath == nullptr) {
      return refuse(messages, kRegionNeedsInclude);
    }
  } else {
    // Reached only with --expected-table and no --observed, so any bias option, including
    // --expected, is refused here.
    if (line.biasOption != nullptr) {
      return refuse(messages, std::string("Option ") + line.biasOption +
                                  " needs --observed");
    }
    if (!line.lengthList) {
      return refuse(messages, "Option --expected-table needs --lengths");
    }
    // --exclude, --include, -o and -t pass, and --lengths is required above; the other survey
    // options listed are refused.
    if (line.merge || line.grouping != Grouping::kTotal || line.withinRecords ||
        line.nonzero || line.plotPath != nullptr) {
      return refuse(messages,
                    "Option --expected-table goes with --lengths, --exclude, "
                    "--include, -o and -t only");
    }
  }
  // readOptions passes argc as `first` when options fill the whole line, which lands here.
  if (first >= argc) {
    return refuse(messages, "No genome file after the options");
  }
  // No fragment length in this mode: every argument left is a genome file.
  line.paths.assign(argv + first, argv + argc);
  return line;
}

CommandLine positionals(CommandLine line, int first, int argc, char** argv,
                        Messages& messages) {
  // Help, version and refused lines return as they are, so their other arguments are never
  // checked.
  if (line.action != Action::kRun) return line;
  // Either --observed or --expected-table sends the whole line to the bias checks.
  if (!line.observed.empty() || line.expectedTable) {
    return biasPositionals(line, first, argc, argv, messages);
  }
  // Bias options are only recorded, not refused, by their apply functions, so this is where they
  // meet the absence of --observed.
  if (line.biasOption != nullptr) {
    return refuse(messages, std::string("Option ") + line.biasOption +
                                " needs --observed");
  }
  // Computed once and used only for the --merge refusal.
  const char* breakdown = breakdownOption(line);
  if (line.merge && breakdown != nullptr) {
    return refuse(messages, std::string("Options --merge and ") + breakdown +
                                " don't go together (--merge adds up reports)");
  }
  // With both --by and --lengths, the refusals name --by.
  const char* series = line.grouping != Grouping::kTotal ? "--by"
                       : line.lengthList                 ? "--lengths"
                                                         : nullptr;
  if (line.curvePath != nullptr && series != nullptr) {
    return refuse(messages, std::string("Options --theoretical-gc and ") +
                                series +
                                " don't go together (the curve is of one "
                                "distribution)");
  }
  // The plain report already has a row for every count, so --nonzero has nothing to drop without a
  // series.
  if (line.nonzero && series == nullptr) {
    return refuse(messages,
                  "Option --nonzero needs --by or --lengths (the report has a "
                  "row for every G/C count)");
  }
  // The same rule as in biasPositionals, checked again for the survey path.
  if (line.grouping == Grouping::kRegion && line.includePath == nullptr) {
    return refuse(messages, kRegionNeedsInclude);
  }
  // With --lengths there is no fragment length argument; no file at all is not refused here.
  if (line.lengthList) {
    line.paths.assign(argv + first, argv + argc);
    return line;
  }
  // Without --lengths, --merge needs at least one report and a plain run at least a fragment
  // length.
  if (first >= argc) {
    return refuse(messages, line.merge
                                ? "No report to merge after the options"
                                : "No fragment length after the options");
  }
  // parseFragLen only records the status; a negative or too large length is judged later through
  // acceptFragLen.
  if (!line.merge) line.fragLen = parseFragLen(argv[first++]);
  line.paths.assign(argv + first, argv + argc);
  return line;
}

// The left column of an option's help line: "  -h, --help" or
// "      --plot FILE".
std::string optionColumn(const Option& option) {
  // Two spaces, then "-x, " or four spaces in its place, so long names line up whether an option
  // has a short form or not.
  std::string text = "  ";
  text += option.shortName != '\0' ? std::string("-") + option.shortName + ", "
                                   : std::string("    ");
  text += std::string("--") + option.longName;
  if (option.argName != nullptr) text += std::string(" ") + option.argName;
  return text;
}

}  // namespace

namespace {

// Refuses `line` when two of what it reads would read standard input: a BED
// file given as "-" and an input "-", or both BED files.
CommandLine oneReaderOfStdin(CommandLine line, Messages& messages) {
  // Only a line that will run can read inputs, so help, version and refused lines pass unchecked.
  if (line.action != Action::kRun) return line;
  const auto isStdin = [](const char* path) {
    return path != nullptr && std::strcmp(path, STDIN_PATH) == 0;
  };
  // bed names the first BED option that reads "-", --exclude before --include, for the message
  // below.
  const char* bed = isStdin(line.excludePath)   ? "--exclude"
                    : isStdin(line.includePath) ? "--include"
                                                : nullptr;
  if (bed == nullptr) return line;
  if (isStdin(line.excludePath) && isStdin(line.includePath)) {
    return refuse(messages,
                  "Options --exclude - and --include - would both read "
                  "standard input");
  }
  // Checks the positionals (genome files, FASTA files or reports); an input of "-" together with a
  // BED file of "-" is refused.
  for (const std::string& path : line.paths) {
    if (path == STDIN_PATH) {
      return refuse(messages, std::string("Option ") + bed +
                                  " - and the input - would both read "
                                  "standard input");
    }
  }
  return line;
}

// The options and the positions of the arguments after them.
CommandLine readOptions(int argc, char** argv, Messages& messages) {
  // Fields start from the CommandLine defaults; each apply changes only its own.
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // "--" ends the options; the next argument is the first positional even when it starts with
    // '-'.
    if (std::strcmp(arg, "--") == 0)
      return positionals(line, i + 1, argc, argv, messages);
    // The first non-option ends the options: in "gcwindow 50 a.fa -q", "-q" is read as a file.
    if (!looksLikeOption(arg)) {
      return positionals(line, i, argc, argv, messages);
    }
    const char* value = nullptr;
    const Option* option = findOption(arg, &value);
    if (option == nullptr) {
      return refuse(messages, "Unknown option " + printable(arg));
    }
    // A flag given as "--quiet=x" is refused rather than having its value ignored.
    if (option->argName == nullptr && value != nullptr) {
      return refuse(messages, "Option " + printable(arg) + " takes no value");
    }
    // The next argument is taken as the value even when it looks like an option: "--plot --quiet"
    // writes the chart to a file named "--quiet".
    if (option->argName != nullptr && value == nullptr && i + 1 < argc) {
      value = argv[++i];
    }
    // Also catches an option that needs a value and is last on the line, and an empty value from
    // "--plot=" or "".
    if (option->argName != nullptr && (value == nullptr || *value == '\0')) {
      return refuse(messages, "Option " + printable(arg) + " needs " +
                                  (option->argWords != nullptr
                                       ? option->argWords
                                       : std::string("a ") + option->argName));
    }
    // A null result means the option was taken; any string is a refusal.
    if (const char* problem = option->apply(line, value, messages)) {
      // The empty string is ALREADY_SAID: apply has said its own line, so nothing more is printed.
      if (*problem == '\0') return refused();
      return refuse(messages, "Option " + printable(arg) + " " + problem);
    }
    if (line.action != Action::kRun) return line;
    // Checked right after each option, so "--plot -" is refused at --plot itself and the message
    // names it.
    if (line.plotPath != nullptr && std::strcmp(line.plotPath, "-") == 0) {
      return refuse(messages,
                    std::string("Option --") + option->longName +
                        " can't write the chart to - (standard output "
                        "holds the report)");
    }
    if (line.curvePath != nullptr && std::strcmp(line.curvePath, "-") == 0) {
      return refuse(messages,
                    std::string("Option --") + option->longName +
                        " can't write the curve to - (standard output "
                        "holds the report)");
    }
  }
  // Options ran to the end of argv: positionals gets no arguments and decides whether that is
  // allowed.
  return positionals(line, argc, argc, argv, messages);
}

}  // namespace

CommandLine parseCommandLine(int argc, char** argv, Messages& messages) {
  // Runs only after readOptions so that the positionals are known when the standard input readers
  // are counted.
  return oneReaderOfStdin(readOptions(argc, argv, messages), messages);
}

void printHelp(std::FILE* out) {
  std::fputs(
      "Usage: gcwindow [options] <fragment length> <FASTA file1> [FASTA "
      "file2...]\n"
      "   or: gcwindow --merge [options] <report1> [report2...]\n"
      "   or: gcwindow [options] --lengths LIST [FASTA file1...]\n"
      "\n"
      "Slides a window of <fragment length> bases along the sequence of every\n"
      "FASTA file and prints on stdout, for each count of G/C bases, its GC\n"
      "fraction and how many fragments (windows made only of A, C, G and T)\n"
      "have it, over all the files together. Files may be plain text or gzip\n"
      "(one member or many, BGZF included), or 2bit genomes, read as the "
      "FASTA\n"
      "text they stand for; a file named - is standard input.\n"
      "With --merge it adds up reports it wrote, into the report of one run\n"
      "over all their files.\n"
      "With --by or --lengths it prints a tab-separated table instead, a row\n"
      "per G/C count of each distribution.\n"
      "\n"
      "Options:\n",
      out);
  // Starts at the width of "  --", the end-of-options row, so that row fits the column too.
  std::size_t width = std::strlen("  --");
  for (const Option& option : kOptions) {
    width = std::max(width, optionColumn(option).size());
  }
  // The help runs on below its column, broken between words before
  // HELP_COLUMNS; the default stays whole.
  const auto printRow = [&](const std::string& column, const char* help,
                            const char* defaultValue) {
    // Continuation lines start under the help text, two spaces past the widest option column.
    const std::string indent(width + 2, ' ');
    // The column is padded to width + 2, so help text starts at the same place on every row.
    std::string text = column + std::string(width + 2 - column.size(), ' ');
    // lineStart is where the current output line begins inside `text`, so text.size() - lineStart
    // is that line's length so far.
    std::size_t lineStart = 0;
    bool lineEmpty = true;
    const auto add = [&](const std::string& piece) {
      // A piece wraps when the line plus a space plus the piece would pass 79 characters. With
      // help at column 28 and a line already 70 long, an 11-letter word makes 82 and starts a new
      // line.
      if (!lineEmpty &&
          text.size() - lineStart + 1 + piece.size() > HELP_COLUMNS) {
        text += "\n";
        lineStart = text.size();
        text += indent;
        // The first piece on a line is added even when it alone passes HELP_COLUMNS, so an
        // overlong word is never split or dropped.
        lineEmpty = true;
      }
      if (!lineEmpty) text += " ";
      text += piece;
      lineEmpty = false;
    };
    std::string word;
    // Words break only at spaces; runs of spaces give no empty words, and the final '\0' flushes
    // the last word.
    for (const char* c = help;; ++c) {
      if (*c != ' ' && *c != '\0') {
        word += *c;
        continue;
      }
      if (!word.empty()) add(word);
      word.clear();
      if (*c == '\0') break;
    }
    if (defaultValue != nullptr) {
      // Added as one piece, so "(default: stdout)" moves whole to the next line rather than
      // breaking inside.
      add(std::string("(default: ") + defaultValue + ")");
    }
    std::fprintf(out, "%s\n", text.c_str());
  };
  for (const Option& option : kOptions) {
    printRow(optionColumn(option), option.help, option.defaultValue);
  }
  // Not in kOptions, since "--" applies nothing; it still gets a help row from the same layout.
  printRow("  --", kEndOfOptions, nullptr);
}

namespace {

// `text` escaped for roff: a backslash doubled, every '-' as "\\-" (a
// minus, which man pages search for).
std::string roffEscaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

// Whether `c` ends a word that names an option ("--by," "(-t)").
bool endsOptionWord(const std::string& text, std::size_t at) {
  const char c = text[at];
  return c == ' ' || c == ',' || c == ')' || c == ';' || c == ':' ||
         (c == '.' && (at + 1 == text.size() || text[at + 1] == ' '));
}

// `text` (one paragraph of plain sentences) for roff, escaped, with each
// word that names an option ("--by", "-t") in bold.
std::string roff(const std::string& text) {
  // A leading "\&" keeps roff from taking a paragraph that begins with '.' or '\'' as a request.
  std::string out =
      text.empty() || (text[0] != '.' && text[0] != '\'') ? "" : "\\&";
  for (std::size_t i = 0; i < text.size();) {
    // A word starts the text or follows a space or '(', so the hyphen in "0-based" is never taken
    // for an option.
    const bool wordStart = i == 0 || text[i - 1] == ' ' || text[i - 1] == '(';
    // Only "--" or '-' before a letter opens an option word: "- is stdout" and "-1" stay plain.
    if (wordStart && text[i] == '-' && i + 1 < text.size() &&
        (text[i + 1] == '-' ||
         std::isalpha(static_cast<unsigned char>(text[i + 1])))) {
      std::size_t end = i + 1;
      while (end < text.size() && !endsOptionWord(text, end)) ++end;
      out += "\\fB" + roffEscaped(text.substr(i, end - i)) + "\\fR";
      i = end;
      continue;
    }
    // Every other character is escaped one at a time, so hyphens inside ordinary words become roff
    // minus signs as well.
    out += roffEscaped(text.substr(i, 1));
    ++i;
  }
  return out;
}

// `text` with its first letter upper case and a full stop at its end.
std::string sentence(const char* text) {
  // An empty help gives just "."; toupper is given an unsigned char, as the <cctype> functions
  // require.
  std::string out(text);
  if (!out.empty()) {
    out[0] =
        static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  }
  return out + ".";
}

// The names of an option as the manual and the README write them: "-t,
// --threads N", "--plot FILE".
std::string names(const Option& option) {
  std::string text;
  if (option.shortName != '\0') {
    text += std::string("-") + option.shortName + ", ";
  }
  text += std::string("--") + option.longName;
  if (option.argName != nullptr) text += std::string(" ") + option.argName;
  return text;
}

}  // namespace

void printOptionsRoff(std::FILE* out) {
  for (const Option& option : kOptions) {
    // Each option is one .TP item: the names as its tag, then the help, the longer text and the
    // default as its body.
    std::fprintf(out, ".TP\n");
    std::string head;
    if (option.shortName != '\0') {
      // The short name is written already escaped ("\-t") rather than passed through roffEscaped.
      head += std::string("\\fB\\-") + option.shortName + "\\fR, ";
    }
    head += "\\fB" + roffEscaped(std::string("--") + option.longName) + "\\fR";
    if (option.argName != nullptr) {
      head += std::string(" \\fI") + option.argName + "\\fR";
    }
    std::fprintf(out, "%s\n%s\n", head.c_str(),
                 roff(sentence(option.help)).c_str());
    if (option.more != nullptr) {
      std::fprintf(out, "%s\n", roff(option.more).c_str());
    }
    if (option.defaultValue != nullptr) {
      // The default goes through roff too, so a default naming an option is in bold.
      std::fprintf(out, "Default: %s.\n", roff(option.defaultValue).c_str());
    }
  }
  // Ends the list with the "--" item, as printHelp ends with its row.
  std::fprintf(out, ".TP\n\\fB\\-\\-\\fR\n%s\n",
               roff(sentence(kEndOfOptions)).c_str());
}

void printOptionsMarkdown(std::FILE* out) {
  // The Markdown table has only the help line and default; an option's longer text is not
  // included.
  std::fprintf(out, "| option | does | default |\n|---|---|---|\n");
  const auto cell = [](const char* text) {
    std::string out;
    for (const char* c = text; *c != '\0'; ++c) {
      // A '|' gets a backslash before it, so it does not end the table cell.
      if (*c == '|') out += '\\';
      out += *c;
    }
    return out;
  };
  for (const Option& option : kOptions) {
    std::fprintf(out, "| `%s` | %s | %s |\n", names(option).c_str(),
                 cell(option.help).c_str(),
                 option.defaultValue != nullptr
                     ? cell(option.defaultValue).c_str()
                     : "");
  }
  // The "--" row has no default, so its last cell stays empty.
  std::fprintf(out, "| `--` | %s | |\n", cell(kEndOfOptions).c_str());
}

// Reads like atoi: leading C-locale spaces, one optional sign, then digits, with anything after
// them ignored ("50bp" is 50). Text with no digit after the sign gives status ok and value 0.
FragLen parseFragLen(const char* text) {
  const char* p = text;
  while (isCSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return {FragLenStatus::kOk, 0, text};
  // Accumulate up to just past the 32-bit range; further digits can only
  // take it further out.
  long long value = 0;
  // Accumulation stops once the value reaches INT_MAX + 2, and the clamp below pins any longer
  // number there. A long long cannot overflow, since the last step adds at most one digit to a
  // value below the cap.
  const long long cap = static_cast<long long>(INT_MAX) + 2;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (value < cap) value = value * 10 + (*p - '0');
  }
  if (value > cap) value = cap;
  // "-0" is accepted as 0; any other negative keeps its magnitude, clamped, for the message.
  if (negative && value != 0) return {FragLenStatus::kNegative, -value, text};
  // Any value above INT_MAX, clamped or not, is out of range, e.g. "2147483648".
  if (value > INT_MAX) return {FragLenStatus::kOutOfRange, value, text};
  return {FragLenStatus::kOk, value, text};
}

// On refusal, it says one line with the argument as typed and leaves *fragLen unchanged; only an
// accepted value is written.
bool acceptFragLen(const FragLen& parsed, int* fragLen, Messages& messages) {
  if (parsed.status == FragLenStatus::kNegative) {
    messages.sayNow(
        "\t!!Fragment length %s is negative: it must be 0 or more\n",
        printable(parsed.text).c_str());
    return false;
  }
  if (parsed.status == FragLenStatus::kOutOfRange) {
    messages.sayNow("\t!!Fragment length %s is too large: the largest is %d\n",
                    printable(parsed.text).c_str(), INT_MAX);
    return false;
  }
  *fragLen = static_cast<int>(parsed.value);
  return true;
}

// Used by readLengthList for each length and each end of a range.
bool readFragLen(const char* text, int* fragLen, Messages& messages) {
  return acceptFragLen(parseFragLen(text), fragLen, messages);
}

bool readLengthList(const char* text, std::vector<int>* fragLens,
                    Messages& messages) {
  const std::string list(text);
  std::size_t from = 0;
  for (;;) {
    // Items are split at commas; on the last item, find gives npos and substr takes the rest.
    const std::size_t comma = list.find(',', from);
    const std::string item =
        list.substr(from, comma == std::string::npos ? comma : comma - from);
    // A range FIRST-LAST: a '-' after the first length's digits.
    const std::size_t digits = item.find_first_of("0123456789");
    const std::size_t dash =
        digits == std::string::npos ? digits : item.find('-', digits);
    int first = 0;
    int last = 0;
    if (dash == std::string::npos) {
      // A single length becomes a range of one, so the loop below handles both cases.
      if (!readFragLen(item.c_str(), &first, messages)) return false;
      last = first;
    } else {
      // Both ends go through readFragLen: "5--3" splits into "5" and "-3", and the second is
      // refused as negative.
      if (!readFragLen(item.substr(0, dash).c_str(), &first, messages) ||
          !readFragLen(item.c_str() + dash + 1, &last, messages)) {
        return false;
      }
      // "60-50" is refused after both ends read well, with the numbers as parsed.
      if (last < first) {
        messages.sayNow(
            "\t!!Fragment lengths %d-%d run backwards: a range is FIRST-LAST\n",
            first, last);
        return false;
      }
    }
    // The counter is a long long so that a range ending at INT_MAX finishes without overflow when
    // it steps past the last value.
    for (long long fragLen = first; fragLen <= last; ++fragLen) {
      // Duplicates are checked across the whole list: "50-60,55" is refused at 55. Lengths
      // appended before a refusal stay in the vector.
      if (std::find(fragLens->begin(), fragLens->end(), fragLen) !=
          fragLens->end()) {
        messages.sayNow(
            "\t!!Fragment length %lld is given twice in --lengths\n", fragLen);
        return false;
      }
      // "50-52,60" appends 50, 51, 52 and 60, in that order.
      fragLens->push_back(static_cast<int>(fragLen));
    }
    if (comma == std::string::npos) return true;
    from = comma + 1;
  }
}

// The caller supplies the lengths: one fragment length for a plain run, or the --lengths list.
SurveyRequest CommandLine::surveyRequest(std::vector<int> fragLens) const {
  SurveyRequest request;
  request.paths = paths;
  request.fragLens = std::move(fragLens);
  request.withinRecords = withinRecords;
  request.grouping = grouping;
  // Region paths are copied only when given, so the request keeps its own defaults otherwise.
  if (excludePath != nullptr) request.regions.exclude = excludePath;
  if (includePath != nullptr) request.regions.include = includePath;
  request.threads = threadsToUse();
  return request;
}

BiasRequest CommandLine::biasRequest() const {
  BiasRequest request;
  // Samples keep their command-line order; paths are the genome files.
  request.samples.assign(observed.begin(), observed.end());
  request.genomes = paths;
  request.sample = sample;
  request.grouping = grouping;
  if (excludePath != nullptr) request.regions.exclude = excludePath;
  if (includePath != nullptr) request.regions.include = includePath;
  if (expectedPath != nullptr) request.expectedTable = expectedPath;
  // Table lengths are passed only for --expected-table; otherwise the parsed --lengths list is not
  // used by the bias run.
  if (expectedTable) request.tableLengths = lengths;
  request.threads = threadsToUse();
  return request;
}

MergeRequest CommandLine::mergeRequest() const {
  MergeRequest request;
  // With --merge, every positional is a report.
  request.reports = paths;
  return request;
}

unsigned CommandLine::threadsToUse() const {
  // 0 means -t was never given, since setThreads accepts only 1 to 1024.
  return threads != 0 ? threads : availableCpus();
}

void printUsage(Messages& messages) {
  // A short usage sent through messages, not the full help that printHelp writes to a file.
  messages.sayNow(
      "\n\tUsage: gcwindow <fragment length> <FASTA file1> [FASTA "
      "file2...]\n"
      "\tAnd return distribution of GC content for fragments of that "
      "size\n"
      "\n");
}

void printVersion(std::FILE* out, const char* kernelName) {
  // The version is pasted in at compile time from GCWINDOW_VERSION, which the #error near the top
  // requires; the second line names the kernel.
  std::fprintf(out, "gcwindow " GCWINDOW_VERSION "\nkernel: %s\n", kernelName);
}

}  // namespace gcwindow
