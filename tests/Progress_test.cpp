#include "cli/Progress.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/InProcess.h"

namespace gcwindow {
namespace {

// A Progress drawing into a string, on a terminal of `columns` (0: not a
// terminal), with a clock the test sets.
class ProgressOnFakeTerminal {
 public:
  explicit ProgressOnFakeTerminal(int columns)
      : progress_(
            err_.get(), [columns] { return columns; },
            [this] { return now_; }) {}

  Progress& progress() { return progress_; }
  void at(double seconds) { now_ = seconds; }
  void updateAt(double seconds, std::uint64_t bytes) {
    now_ = seconds;
    progress_.update(bytes);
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
  double now_ = 0;
  Progress progress_;
};

TEST(Progress, DrawsAfterADelayAtMostFourTimesASecondAndErasesAtTheEnd) {
  ProgressOnFakeTerminal t(80);
  t.at(100);
  t.progress().start("chr1.fa", 1000000000);
  t.updateAt(100.5, 100000000);
  EXPECT_EQ("", t.drawn()) << "before a second has passed";
  t.updateAt(101.5, 300000000);  // 300 MB in 1.5 s
  EXPECT_EQ("\r\tchr1.fa  30% of 1.0 GB  200.0 MB/s\x1b[K", t.drawn());
  t.updateAt(101.6, 350000000);
  EXPECT_EQ("", t.drawn()) << "a tenth of a second after the last drawing";
  t.updateAt(101.8, 500000000);  // 500 MB in 1.8 s
  EXPECT_EQ("\r\tchr1.fa  50% of 1.0 GB  277.8 MB/s\x1b[K", t.drawn());
  t.progress().finish();
  EXPECT_EQ("\r\x1b[K", t.drawn());
}

TEST(Progress, ShowsNothingForAQuickFile) {
  ProgressOnFakeTerminal t(80);
  t.progress().start("chr1.fa", 1000);
  t.updateAt(0.9, 1000);
  t.progress().finish();
  EXPECT_EQ("", t.drawn());
}

TEST(Progress, ShowsNothingWhenNotOnATerminal) {
  ProgressOnFakeTerminal t(0);
  t.progress().start("chr1.fa", 1000000000);
  t.updateAt(5, 300000000);
  t.updateAt(10, 600000000);
  t.progress().finish();
  EXPECT_EQ("", t.drawn());
}

TEST(Progress, EachFileStartsItsOwnDelay) {
  ProgressOnFakeTerminal t(80);
  t.progress().start("a.fa", 4000);
  t.updateAt(2, 2000);
  EXPECT_EQ("\r\ta.fa  50% of 4.0 kB  1.0 kB/s\x1b[K", t.drawn());
  t.progress().finish();
  EXPECT_EQ("\r\x1b[K", t.drawn());
  t.progress().start("b.fa", 4000);
  t.updateAt(2.5, 4000);
  t.progress().finish();
  EXPECT_EQ("", t.drawn()) << "b.fa took half a second";
}

TEST(Progress, ShowsBytesReadWhenTheSizeIsUnknown) {
  ProgressOnFakeTerminal t(80);
  t.progress().start("-", Progress::UNKNOWN_SIZE);
  t.updateAt(1.5, 1500000);
  EXPECT_EQ("\r\t-  1.5 MB read  1.0 MB/s\x1b[K", t.drawn());
}

TEST(Progress, StopsAtAHundredPercentForAFileThatGrew) {
  ProgressOnFakeTerminal t(80);
  t.progress().start("growing.fa", 1000);
  t.updateAt(2, 3000);
  EXPECT_EQ("\r\tgrowing.fa  100% of 1.0 kB  1.5 kB/s\x1b[K", t.drawn());
}

TEST(Progress, CutsALongPathToKeepTheLineBelowTheTerminalWidth) {
  // 50 columns: the tab (8) and the tail (27) leave 14 for the path, which
  // the line's last column never holds.
  ProgressOnFakeTerminal t(50);
  t.progress().start("/data/genomes/hg38/chr1.fa", 1000000000);
  t.updateAt(1.5, 300000000);
  EXPECT_EQ("\r\t...g38/chr1.fa  30% of 1.0 GB  200.0 MB/s\x1b[K", t.drawn());

  // A cut never splits a character: "é" is two bytes.
  t.at(10);
  t.progress().start(
      "/data/genomes/\xc3\xa9"
      "38/chr1.fa",
      1000000000);
  t.updateAt(13, 600000000);
  EXPECT_EQ("\r\t...38/chr1.fa  60% of 1.0 GB  200.0 MB/s\x1b[K", t.drawn());

  // Too narrow for the figures: nothing is drawn, so nothing can wrap.
  ProgressOnFakeTerminal narrow(30);
  narrow.progress().start("chr1.fa", 1000000000);
  narrow.updateAt(1.5, 300000000);
  EXPECT_EQ("", narrow.drawn());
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

}  // namespace
}  // namespace gcwindow
