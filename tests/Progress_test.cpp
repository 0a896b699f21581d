#include "cli/Progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/InProcess.h"

namespace gcwindow {
namespace {

// A Progress drawing into a string, on a terminal of `columns` (0: not a
// terminal) that takes ANSI sequences or not, with a clock the test sets.
class ProgressOnFakeTerminal {
 public:
  explicit ProgressOnFakeTerminal(int columns, bool ansi = true)
      : progress_(
            err_.get(), [columns] { return columns; }, ansi,
            [this] { return now_.load(); }) {}

  Progress& progress() { return progress_; }
  void at(double seconds) { now_ = seconds; }
  void addAt(double seconds, std::uint64_t inputBytes,
             std::uint64_t textBytes) {
    now_ = seconds;
    progress_.add(inputBytes, textBytes);
  }
  // Everything drawn since the last call.
  std::string drawn() {
    const std::string all = err_.text();
    std::string fresh = all.substr(taken_);
    taken_ = all.size();
    return fresh;
  }

 private:
  MemoryStream err_;
  std::size_t taken_ = 0;
  std::atomic<double> now_{0};
  Progress progress_;
};

TEST(Progress, DrawsAfterADelayAtMostFourTimesASecondAndErasesAtTheEnd) {
  ProgressOnFakeTerminal t(80);
  t.at(100);
  t.progress().startRun(2, 1000000000);
  t.progress().startFile(0, "chr1.fa");
  t.addAt(100.5, 100000000, 100000000);
  EXPECT_EQ("", t.drawn()) << "before a second has passed";
  // 300 MB in 1.5 s: 700 MB left take 3.5 s more.
  t.addAt(101.5, 200000000, 200000000);
  EXPECT_EQ("\r\tchr1.fa  1/2  30% of 1.0 GB  200.0 MB/s  0:04 left\x1b[K",
            t.drawn());
  t.addAt(101.6, 50000000, 50000000);
  EXPECT_EQ("", t.drawn()) << "a tenth of a second after the last drawing";
  t.addAt(101.8, 150000000, 150000000);  // 500 MB in 1.8 s
  EXPECT_EQ("\r\tchr1.fa  1/2  50% of 1.0 GB  277.8 MB/s  0:02 left\x1b[K",
            t.drawn());
  t.progress().finishRun();
  EXPECT_EQ("\r\x1b[K", t.drawn());
  t.addAt(110, 1, 1);
  EXPECT_EQ("", t.drawn()) << "nothing after the run";
}

TEST(Progress, FollowsTheRunFromFileToFileAndLetsLinesOutAbove) {
  ProgressOnFakeTerminal t(80);
  t.progress().startRun(3, 3000000);
  t.progress().startFile(0, "a.fa.gz");
  // Compressed bytes give the share, text the speed: 4 MB of text in 2 s.
  t.addAt(2, 1000000, 4000000);
  EXPECT_EQ("\r\ta.fa.gz  1/3  33% of 3.0 MB  2.0 MB/s  0:04 left\x1b[K",
            t.drawn());
  const std::string line = "\tLooking through sequences from b.fa\n";
  t.progress().writeAbove(line.data(), line.size());
  EXPECT_EQ("\r\x1b[K" + line, t.drawn()) << "erased, then the line";
  t.progress().startFile(1, "b.fa");
  t.addAt(2.1, 500000, 500000);  // drawn again at once
  EXPECT_EQ("\r\tb.fa  2/3  50% of 3.0 MB  2.1 MB/s  0:03 left\x1b[K",
            t.drawn());
  t.progress().writeAbove(line.data(), line.size());
  t.progress().writeAbove(line.data(), line.size());
  EXPECT_EQ("\r\x1b[K" + line + line, t.drawn()) << "erased once";
}

TEST(Progress, ShowsNothingForAQuickRun) {
  ProgressOnFakeTerminal t(80);
  t.progress().startRun(1, 1000);
  t.progress().startFile(0, "chr1.fa");
  t.addAt(0.9, 1000, 1000);
  t.progress().finishRun();
  EXPECT_EQ("", t.drawn());
}

TEST(Progress, ShowsNothingWhenNotOnATerminal) {
  ProgressOnFakeTerminal t(0);
  t.progress().startRun(1, 1000000000);
  t.progress().startFile(0, "chr1.fa");
  t.addAt(5, 300000000, 300000000);
  const std::string line = "\t!!a problem\n";
  t.progress().writeAbove(line.data(), line.size());
  t.addAt(10, 300000000, 300000000);
  t.progress().finishRun();
  EXPECT_EQ(line, t.drawn());
}

TEST(Progress, ShowsBytesReadAndNoTimeLeftWhenTheSizeIsUnknown) {
  ProgressOnFakeTerminal t(80);
  t.progress().startRun(1, Progress::UNKNOWN_SIZE);
  t.progress().startFile(0, "-");
  t.addAt(1.5, 1500000, 1500000);
  EXPECT_EQ("\r\t-  1/1  1.5 MB read  1.0 MB/s\x1b[K", t.drawn());
}

TEST(Progress, StopsAtAHundredPercentForAFileThatGrew) {
  ProgressOnFakeTerminal t(80);
  t.progress().startRun(1, 1000);
  t.progress().startFile(0, "growing.fa");
  t.addAt(2, 3000, 3000);
  EXPECT_EQ("\r\tgrowing.fa  1/1  100% of 1.0 kB  1.5 kB/s\x1b[K", t.drawn());
}

TEST(Progress, WithoutAnsiSequencesOverwritesWithSpaces) {
  ProgressOnFakeTerminal t(80, false);
  t.progress().startRun(1, Progress::UNKNOWN_SIZE);
  t.progress().startFile(0, "a-long-name.fa");
  t.addAt(2, 20000000, 20000000);
  const std::string first = "\ta-long-name.fa  1/1  20.0 MB read  10.0 MB/s";
  EXPECT_EQ("\r" + first, t.drawn());
  t.progress().startFile(0, "b.fa");
  t.addAt(4, 0, 0);
  // 11 columns shorter: as many spaces cover the end of the longer line.
  const std::string second = "\tb.fa  1/1  20.0 MB read  5.0 MB/s";
  EXPECT_EQ("\r" + second + std::string(11, ' '), t.drawn());
  t.progress().finishRun();
  // The tab is 8 columns.
  EXPECT_EQ("\r" + std::string(8 + second.size() - 1, ' ') + "\r", t.drawn());
}

TEST(Progress, ShowsControlCharactersInThePathEscaped) {
  ProgressOnFakeTerminal t(80);
  t.progress().startRun(1, Progress::UNKNOWN_SIZE);
  t.progress().startFile(0, "a\x1b[31m\nb.fa");
  t.addAt(2, 2000, 2000);
  EXPECT_EQ("\r\ta\\033[31m\\nb.fa  1/1  2.0 kB read  1.0 kB/s\x1b[K",
            t.drawn());
}

TEST(Progress, CutsALongPathToKeepTheLineBelowTheTerminalWidth) {
  // 60 columns: the tab (8) and the figures (43) leave 8 for the path, which
  // the line's last column never holds.
  ProgressOnFakeTerminal t(60);
  t.progress().startRun(1, 1000000000);
  t.progress().startFile(0, "/data/genomes/hg38/chr1.fa");
  t.addAt(1.5, 300000000, 300000000);
  EXPECT_EQ("\r\t...r1.fa  1/1  30% of 1.0 GB  200.0 MB/s  0:04 left\x1b[K",
            t.drawn());

  // Columns, not bytes: each of these ideographs takes two columns, so the
  // last one no longer fits; the combining accent takes none.
  ProgressOnFakeTerminal wide(60);
  wide.progress().startRun(1, 1000000000);
  wide.progress().startFile(0,
                            "/d/\xe6\x9f\x93\xe8\x89\xb2\xe4\xbd\x93"
                            "e\xcc\x81.fa");
  wide.addAt(1.5, 300000000, 300000000);
  EXPECT_EQ(
      "\r\t...e\xcc\x81.fa  1/1  30% of 1.0 GB  200.0 MB/s  0:04 left\x1b[K",
      wide.drawn());

  // Too narrow for the figures: nothing is drawn, so nothing can wrap.
  ProgressOnFakeTerminal narrow(40);
  narrow.progress().startRun(1, 1000000000);
  narrow.progress().startFile(0, "chr1.fa");
  narrow.addAt(1.5, 300000000, 300000000);
  EXPECT_EQ("", narrow.drawn());
}

TEST(Progress, CountsWhatSeveralThreadsAdd) {
  ProgressOnFakeTerminal t(80);
  t.at(5);
  t.progress().startRun(4, Progress::UNKNOWN_SIZE);
  t.progress().startFile(0, "a.fa");
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&t] {
      for (int i = 0; i < 1000; ++i) t.progress().add(1000, 2000);
    });
  }
  for (std::thread& worker : workers) worker.join();
  t.addAt(12, 0, 0);  // 8 MB of text in the 7 s since the start
  EXPECT_EQ("\r\ta.fa  1/4  4.0 MB read  1.1 MB/s\x1b[K", t.drawn());
}

TEST(Progress, FormatsByteCountsInPowersOfAThousand) {
  const struct {
    double bytes;
    const char* text;
  } rows[] = {
      {0, "0 B"},          {999, "999 B"},          {1000, "1.0 kB"},
      {1234567, "1.2 MB"}, {999949999, "999.9 MB"}, {999950000, "1.0 GB"},
      {3.1e9, "3.1 GB"},   {2.5e15, "2.5 PB"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bytes);
    EXPECT_EQ(row.text, formatBytes(row.bytes));
  }
}

TEST(Progress, FormatsTimeLeftInMinutesAndHours) {
  const struct {
    double seconds;
    const char* text;
  } rows[] = {
      {0, "0:00"},       {0.2, "0:01"},         {59, "0:59"},
      {60, "1:00"},      {3599, "59:59"},       {3599.5, "1:00:00"},
      {3661, "1:01:01"}, {360000, "100:00:00"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.seconds);
    EXPECT_EQ(row.text, formatDuration(row.seconds));
  }
}

TEST(Progress, CountsDisplayColumnsNotBytes) {
  const struct {
    const char* text;
    std::size_t columns;
  } rows[] = {
      {"", 0},
      {"chr1.fa", 7},
      {"\xc3\xa9", 1},                  // é, precomposed
      {"e\xcc\x81", 1},                 // e and a combining acute
      {"\xe6\x9f\x93\xe8\x89\xb2", 4},  // two ideographs
      {"\xf0\x9f\xa7\xac", 2},          // an emoji (DNA)
      {"\xff\xfe", 2},                  // not UTF-8: a column each
      {"\xe6\x9f", 2},                  // a cut sequence: likewise
      {"\\033[31m", 8},                 // an escape as printed
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(std::string(row.text)));
    EXPECT_EQ(row.columns, displayColumns(row.text));
  }
}

}  // namespace
}  // namespace gcwindow
