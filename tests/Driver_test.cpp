/*
 * Tests the in-process survey entry point `runSurvey` and the fragment-length parser
 * `parseFragLen`. `runWith` wraps the arguments in an `Argv` and captures stdout and stderr in
 * `MemoryStream`s, so each case checks the status and both streams exactly. The cases cover how
 * leading-number text is read, the report's single-precision fraction rows, and the refusal of bad
 * lengths before any file is touched. They also cover write failures on stdout or on the
 * theoretical GC curve, and how that curve's header names its source.
 */
#include "cli/Driver.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/InProcess.h"

namespace gcwindow {
namespace {

// Only a leading decimal number is taken: blanks and a sign may come before it and anything after
// it is ignored. So "0x10" gives 0 and "5 6" gives 5, and text with no digits ("abc", "", "-") is
// still `kOk` with 0.
TEST(Driver, ParsesFragmentLengthAsPercentD) {
  struct Row {
    const char* text;
    FragLenStatus status;
    long long value;
  };
  // The out-of-range rows expect the value the parser reports, not one clamped to `INT_MAX`. Only
  // "-0" keeps `kOk` among the signed zero cases.
  const Row rows[] = {
      {"50", FragLenStatus::kOk, 50},
      {"0", FragLenStatus::kOk, 0},
      {"12abc", FragLenStatus::kOk, 12},
      {"0x10", FragLenStatus::kOk, 0},
      {"  \t7", FragLenStatus::kOk, 7},
      {"+8", FragLenStatus::kOk, 8},
      {"-0", FragLenStatus::kOk, 0},
      {"abc", FragLenStatus::kOk, 0},
      {"", FragLenStatus::kOk, 0},
      {"-", FragLenStatus::kOk, 0},
      {"- 5", FragLenStatus::kOk, 0},
      {"5 6", FragLenStatus::kOk, 5},
      {"2147483647", FragLenStatus::kOk, INT_MAX},
      {"-1", FragLenStatus::kNegative, -1},
      {"-5abc", FragLenStatus::kNegative, -5},
      {"2147483648", FragLenStatus::kOutOfRange, 2147483648LL},
      {"99999999999999999999999", FragLenStatus::kOutOfRange, 2147483649LL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("text \"") + row.text + "\"");
    const FragLen parsed = parseFragLen(row.text);
    EXPECT_EQ(row.status, parsed.status);
    EXPECT_EQ(row.value, parsed.value);
  }
}

struct RunResult {
  int status;
  std::string out;
  std::string err;
};

// Runs the survey in-process with `args` after the program name.
RunResult runWith(std::vector<std::string> args) {
  Argv argv(std::move(args));
  MemoryStream out, err;
  const int status = runSurvey(argv.argc(), argv.argv(), out.get(), err.get());
  return {status, out.text(), err.text()};
}

// With no genome file every count is 0, but the report still has fragLen + 1 rows, the row for i
// G/C bases showing i / fragLen. For 4 that is 0, 0.25, 0.5, 0.75 and 1.
TEST(Driver, ReportRowsUseSinglePrecisionFractions) {
  RunResult run = runWith({"4"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(
      "Fragment Length=4\tFragment Count\n"
      "0.000000\t0\n0.250000\t0\n0.500000\t0\n0.750000\t0\n1.000000\t0\n",
      run.out);

  run = runWith({"3"});
  EXPECT_EQ(
      "Fragment Length=3\tFragment Count\n"
      "0.000000\t0\n0.333333\t0\n0.666667\t0\n1.000000\t0\n",
      run.out);

  // 27/29 rounds to 0.931035 in single precision (0.931034 in double).
  run = runWith({"29"});
  // Only this row tells single from double precision, so the test looks for it and not for the
  // whole report.
  EXPECT_NE(std::string::npos, run.out.find("\n0.931035\t0\n"));
}

// "abc" parses as length 0 (see the rows above), giving one row whose fraction 0/0 prints as -nan.
TEST(Driver, ZeroFragmentLengthPrintsNegativeNan) {
  const RunResult run = runWith({"abc"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("Fragment Length=0\tFragment Count\n-nan\t0\n", run.out);
}

TEST(Driver, RefusesNegativeAndOutOfRangeFragmentLengths) {
  struct Row {
    const char* arg;
    const char* err;
  };
  const Row rows[] = {
      {"-5", "\t!!Fragment length -5 is negative: it must be 0 or more\n"},
      {"2147483648",
       "\t!!Fragment length 2147483648 is too large: the largest is "
       "2147483647\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arg);
    // The file is never looked at: no progress line for it.
    const RunResult run = runWith({row.arg, "no-such-file.fa"});
    // The status is `EXIT_BAD_COMMAND` and stdout stays empty: a bad length stops the run before
    // any report is written.
    EXPECT_EQ(EXIT_BAD_COMMAND, run.status);
    EXPECT_EQ("", run.out);
    EXPECT_EQ(row.err, run.err);
  }
}

TEST(Driver, ReportsStdoutThatCannotBeWritten) {
  struct Row {
    const char* arg;
    const char* err;
  };
  const Row rows[] = {
      {"2", "\t!!Could not write the report: No space left on device\n"},
      {"--help", "\t!!Could not write the help: No space left on device\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arg);
    // Writes to /dev/full fail with ENOSPC, so both the report and the help must notice a failed
    // write to stdout. Where the device is missing the test is skipped.
    std::FILE* full = std::fopen("/dev/full", "w");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    Argv argv({row.arg});
    MemoryStream err;
    EXPECT_EQ(EXIT_WRITE_FAILED,
              runSurvey(argv.argc(), argv.argv(), full, err.get()));
    std::fclose(full);
    EXPECT_EQ(row.err, err.text());
  }
}

// A file that cannot be opened is left out of the count: "no-such-file.fa" plus crlf.fa names the
// curve crlf.fa. The same file given twice counts as "2 files", no file gives "0 files", and
// --name overrides all of these.
TEST(Driver, NamesTheCurveAfterItsFileOrTheirNumber) {
  const std::string data = GCWINDOW_TEST_DATA;
  const std::string curve = ::testing::TempDir() + "driver-curve.txt";
  struct Row {
    std::vector<std::string> args;
    std::string name;
  };
  const Row rows[] = {
      {{"3", data + "/two_records.fa"}, "two_records.fa"},
      {{"3", "no-such-file.fa", data + "/crlf.fa"}, "crlf.fa"},
      {{"3", data + "/crlf.fa", data + "/crlf.fa"}, "2 files"},
      {{"3"}, "0 files"},
      {{"--name", "hg38 (GRCh38)", "3", data + "/crlf.fa"}, "hg38 (GRCh38)"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = {"--theoretical-gc", curve};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const RunResult run = runWith(args);
    EXPECT_EQ(EXIT_OK, run.status);
    std::FILE* file = std::fopen(curve.c_str(), "r");
    ASSERT_NE(nullptr, file);
    char line[128] = "";
    EXPECT_NE(nullptr, std::fgets(line, sizeof line, file));
    std::fclose(file);
    EXPECT_EQ("# FastQC theoretical GC content curve: " + row.name + "\n",
              line);
  }
  std::remove(curve.c_str());
}

// The report still reaches stdout in full. The curve is written after it, so its failure only sets
// the status and adds one stderr line.
TEST(Driver, ACurveThatCannotBeWrittenFailsAfterTheReport) {
  const RunResult run =
      runWith({"--theoretical-gc", "/no-such-dir/curve.txt", "2"});
  EXPECT_EQ(EXIT_WRITE_FAILED, run.status);
  EXPECT_EQ(
      "Fragment Length=2\tFragment Count\n0.000000\t0\n0.500000\t0\n"
      "1.000000\t0\n",
      run.out);
  EXPECT_EQ(
      "\t!!Could not write the theoretical GC curve /no-such-dir/curve.txt: "
      "No such file or directory\n",
      run.err);
}

}  // namespace
}  // namespace gcwindow
