/*
 * Tests for parseCommandLine. Each case goes through parse, which builds an Argv from the
 * arguments, lets the parser report through a Messages that writes into a MemoryStream, and copies
 * every pointer field of the resulting CommandLine into strings before the Argv is destroyed. The
 * checks then compare the chosen Action, the exact refusal line, and where the fragment length and
 * the files sit. Positions are given as argv indexes, with argv[0] being the program, so argv[1]
 * is args[0].
 */
#include "cli/Options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/InProcess.h"

namespace gcwindow {
namespace {

// Owns copies of everything the checks read, so a Parsed stays usable after the argv its
// CommandLine pointed into has been freed.
struct Parsed {
  CommandLine line;
  std::vector<std::string> args;  // the arguments parsed
  std::string plot;               // the plot path, "" for none
  std::string curve;              // the curve path, "" for none
  std::string name;               // the curve's name, "" for none
  std::string exclude, include;   // copied likewise
  std::string fragLen;            // the fragment length as typed, "" for none
  bool breaksDown = false;        // line.breaksDown(), before that
  // Everything the parse wrote through Messages; it is "" when nothing was said.
  std::string err;

  // Whether the fragment length is argv[index] (argv[0] being the program),
  // and the files are every argument after it; 0: there is none, and the
  // files are every argument after argv[files - 1].
  bool fragLenAt(int index) const {
    // For index 3 with args {"--plot", "gc.svg", "50", "a.fa"}, fragLen must equal args[2], which
    // is "50", and the files must be argv[4] onward, which is {"a.fa"}. For index 0, fragLen must
    // be "" and every argument must be a file.
    return fragLen == (index == 0 ? "" : args[index - 1]) &&
           filesFrom(index + 1);
  }
  // Whether the files are the arguments from argv[index] on.
  bool filesFrom(int index) const {
    // The std::min keeps the start inside args, so an index one past the last argument compares
    // paths with an empty vector. For {"--lengths", "5"}, filesFrom(3) starts at args[2], which is
    // the end, so no paths may have been read.
    return line.paths ==
           std::vector<std::string>(
               args.begin() + std::min<std::size_t>(index - 1, args.size()),
               args.end());
  }
};

// Parses `args` after the program name.
Parsed parse(std::vector<std::string> args) {
  Parsed parsed;
  // The copy must come before the move on the next line, which empties args.
  parsed.args = args;
  Argv argv(std::move(args));
  MemoryStream err;
  Messages messages(err.get());
  // The Messages lives only for this call, so any line it holds back reaches err before the text
  // is read below.
  parsed.line = parseCommandLine(argv.argc(), argv.argv(), messages);
  parsed.err = err.text();
  // Null pointers mean the option was absent; they stay "" here, matching the field comments.
  if (parsed.line.plotPath != nullptr) parsed.plot = parsed.line.plotPath;
  if (parsed.line.curvePath != nullptr) parsed.curve = parsed.line.curvePath;
  if (parsed.line.curveName != nullptr) parsed.name = parsed.line.curveName;
  parsed.fragLen = parsed.line.fragLen.text;
  if (parsed.line.excludePath != nullptr) {
    parsed.exclude = parsed.line.excludePath;
  }
  if (parsed.line.includePath != nullptr) {
    parsed.include = parsed.line.includePath;
  }
  // Read while every path still points into the live argv.
  parsed.breaksDown = parsed.line.breaksDown();
  // The paths pointed into the argv, which goes now.
  parsed.line.plotPath = parsed.line.curvePath = parsed.line.curveName =
      nullptr;
  parsed.line.excludePath = parsed.line.includePath = nullptr;
  // Set to "" rather than null, so the CommandLine never keeps a pointer into the freed argv.
  parsed.line.fragLen.text = "";
  return parsed;
}

// fragLenIndex is the argv index of the fragment length, and all arguments after it must be files.
// In {"--plot", "a.svg", "--plot", "b.svg", "50"} the later --plot wins, the length is argv[5],
// and there are no files.
TEST(Options, FindsTheFragmentLengthBehindTheOptions) {
  struct Row {
    std::vector<std::string> args;
    int fragLenIndex;
    const char* plot;
  };
  const Row rows[] = {
      {{"50", "a.fa"}, 1, ""},
      {{"--plot", "gc.svg", "50", "a.fa"}, 3, "gc.svg"},
      {{"--plot=gc.svg", "50"}, 2, "gc.svg"},
      {{"--plot", "a.svg", "--plot", "b.svg", "50"}, 5, "b.svg"},
      // An option's argument is taken as it is, even when it looks like one.
      {{"--plot", "--help", "50"}, 3, "--help"},
      {{"--", "50"}, 2, ""},
      {{"--", "--plot", "x"}, 2, ""},
      // Not options: a negative number, "-" alone, a blank before a dash.
      {{"-5", "a.fa"}, 1, ""},
      {{"-", "a.fa"}, 1, ""},
      {{" -x", "a.fa"}, 1, ""},
      // Behind the fragment length everything is a file.
      {{"50", "--bogus", "--help"}, 1, ""},
  };
  // Every row must run with no line of complaint, so an accepted oddity such as a blank before a
  // dash shows up as a failure if it is ever refused.
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    const Parsed parsed = parse(row.args);
    EXPECT_EQ(Action::kRun, parsed.line.action);
    EXPECT_TRUE(parsed.fragLenAt(row.fragLenIndex));
    EXPECT_EQ(row.plot, parsed.plot);
    EXPECT_EQ("", parsed.err);
  }
}

// The short and long forms must act the same and must not move the fragment length off argv[2].
TEST(Options, QuietIsOffUnlessAsked) {
  EXPECT_FALSE(parse({"50", "a.fa"}).line.quiet);
  for (const char* option : {"-q", "--quiet"}) {
    SCOPED_TRACE(option);
    const Parsed parsed = parse({option, "50", "a.fa"});
    EXPECT_EQ(Action::kRun, parsed.line.action);
    EXPECT_TRUE(parsed.line.quiet);
    EXPECT_TRUE(parsed.fragLenAt(2));
  }
}

// A plain run must not report a breakdown, while any of the breakdown options turns one on.
TEST(Options, ReadsTheBreakdownOptions) {
  const Parsed plain = parse({"50", "a.fa", "b.fa"});
  EXPECT_TRUE(plain.filesFrom(2));
  EXPECT_FALSE(plain.breaksDown);

  // Both spellings are used: "--exclude=x.bed" with the value attached, and "--include y.bed" with
  // the value as the next argument. With --lengths there is no fragment length, so "a.fa" at
  // argv[9] is the only file.
  const Parsed all =
      parse({"--within-records", "--by", "record", "--exclude=x.bed",
             "--include", "y.bed", "--lengths", "50,100", "a.fa"});
  EXPECT_EQ(Action::kRun, all.line.action);
  EXPECT_EQ("", all.err);
  EXPECT_TRUE(all.line.withinRecords);
  EXPECT_EQ(Grouping::kRecord, all.line.grouping);
  EXPECT_EQ("x.bed", all.exclude);
  EXPECT_EQ("y.bed", all.include);
  EXPECT_EQ((std::vector<int>{50, 100}), all.line.lengths);
  EXPECT_TRUE(all.breaksDown);
  EXPECT_TRUE(all.filesFrom(9));

  // Each option alone is enough. The trailing "5" is the fragment length, or a file when --lengths
  // is among them.
  for (const char* option : {"--within-records", "--by=file", "--lengths=5",
                             "--exclude=x", "--include=x"}) {
    SCOPED_TRACE(option);
    EXPECT_TRUE(parse({option, "5"}).breaksDown);
  }
  EXPECT_EQ(Grouping::kFile, parse({"--by", "file", "5"}).line.grouping);

  // With --lengths every positional argument is a file, even a number or
  // one after --; there may be none.
  struct Row {
    std::vector<std::string> args;
    int fileIndex;
  };
  // In {"--lengths", "5", "--", "-x.fa"}, the "--" is consumed and "-x.fa" at argv[4] is a file
  // even though it starts with a dash.
  const Row rows[] = {
      {{"--lengths", "5,6", "50", "a.fa"}, 3},
      {{"--lengths", "5", "--", "-x.fa"}, 4},
      {{"--lengths", "5"}, 3},
      {{"--lengths", "5", "--"}, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    const Parsed parsed = parse(row.args);
    EXPECT_EQ(Action::kRun, parsed.line.action);
    EXPECT_TRUE(parsed.filesFrom(row.fileIndex));
    // With --lengths the fragment length stays "", even when a number such as "50" follows.
    EXPECT_EQ("", parsed.fragLen);
  }
}

// The first of -h, --help or --version decides the action, and what follows, even "--bogus", is
// not checked. Nothing is written to err.
TEST(Options, HelpAndVersionTakeEffectWhereTheyStand) {
  struct Row {
    std::vector<std::string> args;
    Action action;
  };
  const Row rows[] = {
      {{"-h"}, Action::kHelp},
      {{"--help", "--bogus"}, Action::kHelp},
      {{"--plot", "x.svg", "--help", "50"}, Action::kHelp},
      {{"--version", "-h"}, Action::kVersion},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    const Parsed parsed = parse(row.args);
    EXPECT_EQ(row.action, parsed.line.action);
    EXPECT_EQ("", parsed.err);
  }
}

// Each refusal must set kRefused and write exactly one line, with nothing more. "--plot=" and
// "--exclude=b.bed" show the option quoted as typed, "=" included. The escape row shows the text
// passed through printable, so ESC becomes \033 and CR becomes \r.
TEST(Options, RefusesWhatItCannotReadWithOneLineNamingIt) {
  struct Row {
    std::vector<std::string> args;
    const char* err;
  };
  const Row rows[] = {
      {{"--bogus", "50"}, "\t!!Unknown option --bogus: see gcwindow --help\n"},
      {{"-x", "50"}, "\t!!Unknown option -x: see gcwindow --help\n"},
      {{"-hv"}, "\t!!Unknown option -hv: see gcwindow --help\n"},
      {{"--he"}, "\t!!Unknown option --he: see gcwindow --help\n"},
      {{"--helpme"}, "\t!!Unknown option --helpme: see gcwindow --help\n"},
      {{"--bogus", "--help"},
       "\t!!Unknown option --bogus: see gcwindow --help\n"},
      {{"--plot"}, "\t!!Option --plot needs a FILE: see gcwindow --help\n"},
      {{"--plot="}, "\t!!Option --plot= needs a FILE: see gcwindow --help\n"},
      {{"--plot", ""}, "\t!!Option --plot needs a FILE: see gcwindow --help\n"},
      {{"--version=1"},
       "\t!!Option --version=1 takes no value: see gcwindow --help\n"},
      {{"--"},
       "\t!!No fragment length after the options: see gcwindow --help\n"},
      {{"--plot", "x.svg"},
       "\t!!No fragment length after the options: see gcwindow --help\n"},
      {{"--plot", "-", "50", "a.fa"},
       "\t!!Option --plot can't write the chart to - (standard output holds "
       "the report): see gcwindow --help\n"},
      {{"--plot=-", "50", "a.fa"},
       "\t!!Option --plot can't write the chart to - (standard output holds "
       "the report): see gcwindow --help\n"},
      {{"--quiet=yes", "50"},
       "\t!!Option --quiet=yes takes no value: see gcwindow --help\n"},
      // An argument can't drive the terminal.
      {{"--\x1b[2J\r", "50"},
       "\t!!Unknown option --\\033[2J\\r: see gcwindow --help\n"},
      {{"--within-records", "--"},
       "\t!!No fragment length after the options: see gcwindow --help\n"},
      {{"--by", "contig", "5"},
       "\t!!Option --by takes file, record or region: see gcwindow --help\n"},
      {{"--by=", "5"}, "\t!!Option --by= needs a WHAT: see gcwindow --help\n"},
      {{"--by", "file", "--by", "record", "5"},
       "\t!!Option --by may be given only once: see gcwindow --help\n"},
      {{"--exclude", "a.bed", "--exclude=b.bed", "5"},
       "\t!!Option --exclude=b.bed may be given only once: see gcwindow "
       "--help\n"},
      {{"--include", "a.bed", "--include", "a.bed", "5"},
       "\t!!Option --include may be given only once: see gcwindow --help\n"},
      {{"--lengths", "5", "--lengths", "6"},
       "\t!!Option --lengths may be given only once: see gcwindow --help\n"},
      {{"--lengths"},
       "\t!!Option --lengths needs a LIST: see gcwindow --help\n"},
      {{"--within-records=yes", "5"},
       "\t!!Option --within-records=yes takes no value: see gcwindow "
       "--help\n"},
      {{"--merge", "--by", "file", "a.tsv"},
       "\t!!Options --merge and --by don't go together (--merge adds up "
       "reports): see gcwindow --help\n"},
      {{"--exclude", "x.bed", "--merge", "a.tsv"},
       "\t!!Options --merge and --exclude don't go together (--merge adds up "
       "reports): see gcwindow --help\n"},
      {{"--theoretical-gc", "c.txt", "--lengths", "5,6", "a.fa"},
       "\t!!Options --theoretical-gc and --lengths don't go together (the "
       "curve is of one distribution): see gcwindow --help\n"},
      {{"--by", "record", "--theoretical-gc=c.txt", "5", "a.fa"},
       "\t!!Options --theoretical-gc and --by don't go together (the curve "
       "is of one distribution): see gcwindow --help\n"},
  };
  // EXPECT_EQ on the whole err text also catches a second line or a missing newline.
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    const Parsed parsed = parse(row.args);
    EXPECT_EQ(Action::kRefused, parsed.line.action);
    EXPECT_EQ(row.err, parsed.err);
  }
}

// With --merge the positional arguments are reports, not a fragment length, so the first report
// "a.tsv" is argv[6].
TEST(Options, ReadsTheMergeStrictAndCurveOptions) {
  Parsed parsed = parse({"--merge", "--strict", "--theoretical-gc=c.txt",
                         "--name", "hg38", "a.tsv", "b.tsv"});
  EXPECT_EQ(Action::kRun, parsed.line.action);
  EXPECT_EQ("", parsed.err);
  EXPECT_TRUE(parsed.line.merge);
  EXPECT_TRUE(parsed.line.strict);
  EXPECT_EQ("c.txt", parsed.curve);
  EXPECT_EQ("hg38", parsed.name);
  EXPECT_TRUE(parsed.filesFrom(6)) << "the first report";

  // Assigning a fresh parse replaces every field, so nothing carries over from the merge case.
  parsed = parse({"50", "a.fa"});
  EXPECT_FALSE(parsed.line.merge);
  EXPECT_FALSE(parsed.line.strict);
  EXPECT_EQ("", parsed.curve);
  EXPECT_EQ("", parsed.name);

  // "-" alone is standard input, the first report.
  parsed = parse({"--merge", "-"});
  EXPECT_EQ(Action::kRun, parsed.line.action);
  EXPECT_TRUE(parsed.filesFrom(2));

  struct Row {
    std::vector<std::string> args;
    const char* err;
  };
  const Row refused[] = {
      {{"--merge"},
       "\t!!No report to merge after the options: see gcwindow --help\n"},
      {{"--merge=yes", "a.tsv"},
       "\t!!Option --merge=yes takes no value: see gcwindow --help\n"},
      {{"--strict=1", "50"},
       "\t!!Option --strict=1 takes no value: see gcwindow --help\n"},
      {{"--name"}, "\t!!Option --name needs a NAME: see gcwindow --help\n"},
      {{"--theoretical-gc"},
       "\t!!Option --theoretical-gc needs a FILE: see gcwindow --help\n"},
  };
  // parsed is reused, and each assignment fully replaces it.
  for (const Row& row : refused) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    parsed = parse(row.args);
    EXPECT_EQ(Action::kRefused, parsed.line.action);
    EXPECT_EQ(row.err, parsed.err);
  }
}

}  // namespace
// This test sits outside the anonymous namespace but still inside gcwindow. A value of 0 means
// threads were not given. When the option is repeated, as in "-t 3 -t 5", the last one wins, and
// leading zeros are accepted, so "007" reads as 7.
TEST(Options, ThreadsAreAWholeNumberFromOneTo1024) {
  struct Accepted {
    std::vector<std::string> args;
    unsigned threads;
  };
  const Accepted accepted[] = {
      {{"50"}, 0},  // not given: the run decides
      {{"-t", "1", "50"}, 1},
      {{"--threads", "1024", "50"}, 1024},
      {{"--threads=007", "50"}, 7},
      {{"-t", "3", "-t", "5", "50"}, 5},
  };
  for (const Accepted& row : accepted) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    const Parsed parsed = parse(row.args);
    EXPECT_EQ(Action::kRun, parsed.line.action);
    EXPECT_EQ(row.threads, parsed.line.threads);
    EXPECT_EQ("", parsed.err);
  }
  // Refused values are the ends just outside 1 to 1024, a value too long for any integer, a
  // fraction, a leading blank, a plus sign, a suffix and a negative number.
  const char* const refused[] = {
      "0", "1025", "99999999999999999999", "2.5", " 2", "+3", "4k", "-2"};
  for (const char* value : refused) {
    SCOPED_TRACE(value);
    // The same value is tried as "-t VALUE", where the message names only -t.
    Parsed parsed = parse({"-t", value, "50"});
    EXPECT_EQ(Action::kRefused, parsed.line.action);
    EXPECT_EQ(
        "\t!!Option -t takes a number of threads from 1 to 1024: see gcwindow "
        "--help\n",
        parsed.err);
    // It is tried again in the attached form, where the message quotes "--threads=VALUE" as typed.
    parsed = parse({std::string("--threads=") + value, "50"});
    EXPECT_EQ(Action::kRefused, parsed.line.action);
    EXPECT_EQ(std::string("\t!!Option --threads=") + value +
                  " takes a number of threads from 1 to 1024: see gcwindow "
                  "--help\n",
              parsed.err);
  }
}

}  // namespace gcwindow
