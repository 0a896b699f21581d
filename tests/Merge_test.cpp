// gcwindow --merge, run in-process: reports from any split of a list of
// files add up to the report of one run over the whole list, and every
// report that can't be added refuses the merge with one line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/Driver.h"
#include "runs/ReportMerge.h"
#include "tests/InProcess.h"
#include "tests/TestFiles.h"

namespace gcwindow {
namespace {

using testing::TempDir;

// The exit status of one in-process run, with all it wrote to its output and error streams.
struct RunResult {
  int status;
  std::string out;
  std::string err;
};

// Argv puts "gcwindow" in front of args, as main would receive them; runSurvey writes into two
// memory streams, whose text is taken before they are destroyed.
RunResult run(std::vector<std::string> args) {
  Argv argv(std::move(args));
  MemoryStream out, err;
  const int status = runSurvey(argv.argc(), argv.argv(), out.get(), err.get());
  return {status, out.text(), err.text()};
}

// Standard input reads the file `path` while this object lives.
class StdinFrom {
 public:
  // dup keeps a copy of the current standard input; the file is then put on descriptor 0 with
  // dup2, and its own descriptor is closed since descriptor 0 now refers to it.
  explicit StdinFrom(const std::string& path) : saved_(dup(STDIN_FILENO)) {
    const int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    dup2(fd, STDIN_FILENO);
    close(fd);
  }
  // Puts the saved descriptor back on standard input and closes the copy, so later tests read
  // their usual input.
  ~StdinFrom() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

// The FASTA files the splits are made of, in a temporary folder.
class MergeTest : public ::testing::Test {
 protected:
  // The tests name files by their index here: 0 a.fa, 1 b.fa, 2 an empty file, 3 a gzip FASTA, and
  // 4 a file of headers with no sequence.
  void SetUp() override {
    files_ = {
        dir_.write("a.fa", testing::makeFasta(11, 3, 30000, 60)),
        dir_.write("b.fa", testing::makeFasta(12, 1, 50000, 0)),
        dir_.write("empty.fa", ""),
        dir_.write(
            "c.fa.gz",
            dir_.compress("gzip -c -n", testing::makeFasta(13, 5, 9000, 70))),
        dir_.write("headers.fa", ">one\n>two\n"),
    };
  }

  // The report of one run over the files numbered `which`, at `fragLen`.
  std::string reportOf(int fragLen, const std::vector<int>& which) {
    // An empty `which` gives a run over no file at all, which still produces a report.
    std::vector<std::string> args = {std::to_string(fragLen)};
    for (int i : which) args.push_back(files_[i]);
    const RunResult r = run(args);
    EXPECT_EQ(0, r.status) << r.err;
    return r.out;
  }

  TempDir dir_;
  std::vector<std::string> files_;
};

TEST_F(MergeTest, ReportsOfAnySplitAddUpToTheRunOverTheWholeList) {
  // Each split lists its parts; each part is the files of one report.
  const std::vector<std::vector<std::vector<int>>> splits = {
      {{0, 1, 2, 3, 4}},                  // one report of everything
      {{0}, {1}, {2}, {3}, {4}},          // one report per file
      {{0, 1}, {2, 3, 4}},                //
      {{4}, {2}, {3, 1}, {0}},            // in another order
      {{0, 1, 2, 3, 4}, {}},              // with the report of no file
      {{2}, {0, 1, 3, 4}, {4}, {2}, {}},  // empty files' reports
  };
  for (const int fragLen : {0, 1, 7, 50}) {
    const std::string whole = reportOf(fragLen, {0, 1, 2, 3, 4});
    // If a report of no file matched the whole run, the merge checks below could pass without
    // adding anything up.
    ASSERT_NE(whole, reportOf(fragLen, {})) << "the files have fragments";
    for (std::size_t s = 0; s < splits.size(); ++s) {
      SCOPED_TRACE("fragment length " + std::to_string(fragLen) + ", split " +
                   std::to_string(s));
      // Part files are named by position and overwritten for each split and length; an empty part
      // stands for the report of no file.
      std::vector<std::string> args = {"--merge"};
      for (std::size_t p = 0; p < splits[s].size(); ++p) {
        args.push_back(dir_.write("part" + std::to_string(p) + ".tsv",
                                  reportOf(fragLen, splits[s][p])));
      }
      const RunResult r = run(args);
      EXPECT_EQ(0, r.status);
      // The merged report must match the single run byte for byte, whatever the split, order or
      // repeats of empty files.
      EXPECT_EQ(whole, r.out);
      EXPECT_EQ("", r.err);
    }
  }
}

TEST_F(MergeTest, ReadsGzipReportsAndStandardInput) {
  // Files 0, 1 and 3 are spread over a plain report, a gzip report and a gzip report read from
  // "-".
  const std::string whole = reportOf(30, {0, 1, 3});
  const std::string first = dir_.write("first.tsv", reportOf(30, {0}));
  const std::string second = dir_.write(
      "second.tsv.gz", dir_.compress("gzip -c -n", reportOf(30, {1})));
  const std::string third = dir_.write(
      "third.tsv.gz", dir_.compress("gzip -c -n", reportOf(30, {3})));
  StdinFrom input(third);
  const RunResult r = run({"--merge", first, second, "-"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(whole, r.out);
  EXPECT_EQ("", r.err);
}

// The first `lines` lines of `text`.
std::string firstLines(const std::string& text, int lines) {
  // end moves just past each newline in turn; for "a\nb\nc" and lines = 2 it becomes 4, giving
  // "a\nb\n".
  std::size_t end = 0;
  for (int i = 0; i < lines; ++i) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

TEST_F(MergeTest, StandardInputMayHoldSeveralReportsOneAfterAnother) {
  // cat a.tsv b.tsv | gcwindow --merge -, plain or gzip (cat a.gz b.gz is
  // a gzip file of two members), with a file beside it.
  const std::string a = reportOf(30, {0});
  // b covers file 1 and the empty file 2, so its counts come from file 1 alone.
  const std::string b = reportOf(30, {1, 2});
  const std::string c = reportOf(30, {3});
  const std::string whole = reportOf(30, {0, 1, 2, 3});
  const std::string file = dir_.write("c.tsv", c);
  const std::string streams[] = {
      dir_.write("ab.tsv", a + b),
      dir_.write("ab.tsv.gz", dir_.compress("gzip -c -n", a) +
                                  dir_.compress("gzip -c -n", b)),
  };
  for (const std::string& stream : streams) {
    SCOPED_TRACE(stream);
    StdinFrom input(stream);
    const RunResult r = run({"--merge", "-", file});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(whole, r.out);
    EXPECT_EQ("", r.err);
  }
  // Three reports were read: the curve's name says so.
  {
    StdinFrom input(streams[0]);
    const std::string curve = dir_.path("curve.txt");
    // The stream held two reports and the file one, so the curve's name counts 3 files, not 2
    // arguments.
    ASSERT_EQ(0, run({"--merge", "--theoretical-gc", curve, "-", file}).status);
    EXPECT_EQ(0u, testing::readFile(curve).find(
                      "# FastQC theoretical GC content curve: 3 files\n"));
  }
  // Each report of the stream is checked as a file is, its lines counted
  // from the start of the stream.
  const std::string other = reportOf(7, {0});
  std::string broken = b;
  broken.replace(broken.find("0.100000"), 8, "0.1");
  const struct {
    std::string text;
    std::string err;
  } refused[] = {
      {a + other,
       "\t!!Reports of different fragment lengths: - has 30, - has 7\n"},
      {a + broken,
       "\t!!Could not merge -: not a gcwindow report at line 37: expected the "
       "row for 3 G/C bases, which starts \"0.100000\\t\"\n"},
      {a + firstLines(b, 16),
       "\t!!Could not merge -: not a gcwindow report at line 49: the report "
       "ends after 15 of its 31 rows\n"},
  };
  for (const auto& row : refused) {
    StdinFrom input(dir_.write("refused.tsv", row.text));
    const RunResult r = run({"--merge", "-"});
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(row.err, r.err);
  }
}

// A run over files 0, 1 and 3 at length 40 is set against a merge of their three reports; the
// report, plot and curve must all be identical.
TEST_F(MergeTest, PlotAndCurveOfAMergeAreThoseOfTheWholeRun) {
  const std::string plot = dir_.path("whole.svg");
  const std::string curve = dir_.path("whole.txt");
  const RunResult whole = run({"--plot", plot, "--theoretical-gc", curve, "40",
                               files_[0], files_[1], files_[3]});
  ASSERT_EQ(0, whole.status);
  const std::string mergedPlot = dir_.path("merged.svg");
  const std::string mergedCurve = dir_.path("merged.txt");
  const RunResult merged =
      run({"--merge", "--plot", mergedPlot, "--theoretical-gc", mergedCurve,
           dir_.write("0.tsv", reportOf(40, {0})),
           dir_.write("1.tsv", reportOf(40, {1})),
           dir_.write("3.tsv", reportOf(40, {3}))});
  EXPECT_EQ(0, merged.status);
  EXPECT_EQ("", merged.err);
  EXPECT_EQ(whole.out, merged.out);
  EXPECT_EQ(testing::readFile(plot), testing::readFile(mergedPlot));
  const std::string curveText = testing::readFile(curve);
  EXPECT_EQ(0u, curveText.find("# FastQC theoretical GC content curve: "
                               "3 files\n"));
  EXPECT_EQ(curveText, testing::readFile(mergedCurve));
}

TEST_F(MergeTest, RefusesEveryReportThatCannotBeAdded) {
  // At fragment length 3 there are four rows, labelled k/3 to six places for k = 0 to 3 G/C bases.
  const std::string report3 =
      "Fragment Length=3\tFragment Count\n"
      "0.000000\t1\n0.333333\t2\n0.666667\t3\n1.000000\t4\n";
  const std::string good = dir_.write("good.tsv", report3);
  const std::string good30 = dir_.write("good30.tsv", reportOf(30, {0}));
  const std::string other30 = dir_.write("other30.tsv", reportOf(30, {1}));
  // The row for 2 G/C bases holds 2^64 - 3; adding good's 3 reaches 2^64, one past the limit, so
  // the merge fails naming good.
  const std::string max =
      dir_.write("max.tsv",
                 "Fragment Length=3\tFragment Count\n0.000000\t0\n0.333333\t0\n"
                 "0.666667\t18446744073709551613\n1.000000\t0\n");
  const auto bad = [&](const std::string& name, const std::string& text) {
    return dir_.write(name, text);
  };
  const std::string gz = dir_.compress("gzip -c -n", report3);
  const std::string truncatedGz = bad("truncated.tsv.gz", gz.substr(0, 30));
  const std::string header =
      bad("header.tsv", "Fragment length=3\tFragment Count\n");
  const std::string order =
      bad("order.tsv",
          "Fragment Length=3\tFragment Count\n"
          "0.000000\t1\n0.666667\t3\n0.333333\t2\n1.000000\t4\n");
  const std::string notWhole =
      bad("not-whole.tsv",
          "Fragment Length=3\tFragment Count\n"
          "0.000000\t1\n0.333333\t2.5\n0.666667\t3\n1.000000\t4\n");
  const std::string negative =
      bad("negative.tsv",
          "Fragment Length=3\tFragment Count\n"
          "0.000000\t1\n0.333333\t-2\n0.666667\t3\n1.000000\t4\n");
  const std::string missingRow = bad("missing-row.tsv", report3.substr(0, 66));
  const std::string extraRow = bad("extra-row.tsv", report3 + "1.333333\t0\n");
  // 0.333334 is close to 1/3, but the row label must match the expected text exactly.
  const std::string fraction =
      bad("fraction.tsv",
          "Fragment Length=3\tFragment Count\n"
          "0.000000\t1\n0.333334\t2\n0.666667\t3\n1.000000\t4\n");
  const std::string empty = bad("empty.tsv", "");
  const std::string fasta = files_[0];
  const std::string missing = dir_.path("missing.tsv");

  struct Case {
    const char* name;
    std::vector<std::string> reports;
    std::string err;
  };
  const std::string notAReport = "\t!!Could not merge ";
  // The first three cases show that a length mismatch names the first report and the first report
  // whose length differs. It is reported even when a later report has a fault of its own.
  const Case cases[] = {
      {"SecondLengthDiffers",
       {good30, good, other30},
       "\t!!Reports of different fragment lengths: " + good30 + " has 30, " +
           good + " has 3\n"},
      {"ThirdLengthDiffers",
       {good30, other30, good},
       "\t!!Reports of different fragment lengths: " + good30 + " has 30, " +
           good + " has 3\n"},
      {"LengthDiffersBeforeAFaultLater",
       {good, good30, header},
       "\t!!Reports of different fragment lengths: " + good + " has 3, " +
           good30 + " has 30\n"},
      {"BadHeader",
       {good, header},
       notAReport + header +
           ": not a gcwindow report at line 1: the header is not "
           "\"Fragment Length=<fragment length>\\tFragment Count\"\n"},
      {"RowOutOfOrder",
       {order, good},
       notAReport + order +
           ": not a gcwindow report at line 3: expected the row for 1 G/C "
           "bases, which starts \"0.333333\\t\"\n"},
      {"CountNotAWholeNumber",
       {notWhole},
       notAReport + notWhole +
           ": not a gcwindow report at line 3: the count is not a whole "
           "number\n"},
      {"NegativeCount",
       {negative},
       notAReport + negative +
           ": not a gcwindow report at line 3: the count is not a whole "
           "number\n"},
      {"MissingRow",
       {good, missingRow},
       notAReport + missingRow +
           ": not a gcwindow report at line 5: the report ends after 3 of its "
           "4 rows\n"},
      {"ExtraRow",
       {extraRow},
       notAReport + extraRow +
           ": not a gcwindow report at line 6: a line after the last row\n"},
      {"FractionOfAnotherRow",
       {fraction},
       notAReport + fraction +
           ": not a gcwindow report at line 3: expected the row for 1 G/C "
           "bases, which starts \"0.333333\\t\"\n"},
      {"EmptyFile",
       {good, empty},
       notAReport + empty +
           ": not a gcwindow report at line 1: the text is "
           "empty\n"},
      {"FastaFile",
       {fasta},
       notAReport + fasta +
           ": not a gcwindow report at line 1: the header is not "
           "\"Fragment Length=<fragment length>\\tFragment Count\"\n"},
      {"MissingFile",
       {good, missing},
       notAReport + missing + ": No such file or directory\n"},
      {"Directory",
       {dir_.dir()},
       notAReport + dir_.dir() + ": Is a directory\n"},
      {"DamagedGzip",
       {truncatedGz},
       notAReport + truncatedGz +
           ": truncated gzip data: the file ends inside a member\n"},
      {"SumPast64Bits",
       {max, good},
       notAReport + good +
           ": the fragments with 2 G/C bases would add up past 2^64 - 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case asks for a plot, so that the check after the loop can show a refused merge writes
    // none.
    std::vector<std::string> args = {"--merge", "--plot",
                                     dir_.path("never.svg")};
    args.insert(args.end(), c.reports.begin(), c.reports.end());
    const RunResult r = run(args);
    EXPECT_EQ(EXIT_BAD_COMMAND, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(c.err, r.err);
  }
  EXPECT_EQ("", testing::readFile(dir_.path("never.svg")))
      << "nothing is written when a merge is refused";
}

TEST_F(MergeTest, SumsUpToTheLargestCount) {
  // 2^64 - 2 plus one's 1 gives exactly 2^64 - 1, the largest count, which is accepted; one also
  // lacks a final newline and is still read.
  const std::string max =
      dir_.write("max.tsv",
                 "Fragment Length=1\tFragment Count\n"
                 "0.000000\t18446744073709551614\n1.000000\t7\n");
  const std::string one = dir_.write(
      "one.tsv", "Fragment Length=1\tFragment Count\n0.000000\t1\n1.000000\t0");
  const RunResult r = run({"--merge", max, one});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(
      "Fragment Length=1\tFragment Count\n"
      "0.000000\t18446744073709551615\n1.000000\t7\n",
      r.out);
}

TEST(Merge, WithoutAReportTheCommandLineIsRefused) {
  // With no report at all, with only an option, or with "--" ending the options, each command line
  // is refused with the same line.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--merge"},
        std::vector<std::string>{"--merge", "--plot", "x.svg"},
        std::vector<std::string>{"--merge", "--"}}) {
    const RunResult r = run(args);
    EXPECT_EQ(EXIT_BAD_COMMAND, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("\t!!No report to merge after the options: see gcwindow --help\n",
              r.err);
  }
}

}  // namespace
}  // namespace gcwindow
