#include "cli/RunReporter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <vector>

#include "engine/SurveyJob.h"
#include "tests/InProcess.h"
#include "tests/TestFiles.h"

namespace gcwindow {
namespace {

using testing::TempDir;

// What a run on `threads` threads writes to a terminal of 100 columns whose
// clock moves on two seconds at each look, so that every add may draw.
std::string terminalOf(const std::vector<std::string>& paths,
                       std::int64_t totalBytes, unsigned threads, bool quiet) {
  std::vector<const char*> argv;
  for (const std::string& path : paths) argv.push_back(path.c_str());
  MemoryStream err;
  std::atomic<std::uint64_t> looks{0};
  Progress progress(
      err.get(), [] { return 100; }, true,
      [&looks] { return 2.0 * static_cast<double>(looks.fetch_add(1)); });
  Messages messages(err.get());
  messages.attach(&progress);
  GcHistogram histogram(20);
  SurveySettings settings;
  settings.threads = threads;
  settings.rangeBytes = 20000;  // many ranges, each adding bytes
  SurveyJob job(&histogram, fastestKernel(), settings);
  RunEngine engine(threads);
  progress.startRun(paths.size(), totalBytes);
  RunReporter reporter(&messages, &progress, quiet);
  engine.run(job, argv.data(), argv.size(), reporter);
  progress.finishRun();
  return err.text();
}

TEST(RunReporter, SaysEachInputsLinesAndNamesTheOldestInputInProgress) {
  TempDir dir;
  std::vector<std::string> paths;
  std::string lines;
  std::string quietLines;
  std::int64_t total = 0;
  for (std::uint32_t seed = 1; seed <= 5; ++seed) {
    const std::string text = testing::makeFasta(seed, 2, 150000, 60);
    paths.push_back(dir.write("ragged" + std::to_string(seed) + ".fa", text));
    total += static_cast<std::int64_t>(text.size());
    lines += "\tLooking through sequences from " + paths.back() + "\n";
    if (seed == 3) {
      paths.push_back(dir.path("missing\x1b[2J.fa"));
      const std::string shown = dir.path("missing\\033[2J.fa");
      lines += "\tLooking through sequences from " + shown + "\n";
      const std::string problem =
          "\t!!Could not open file for " + shown + " (.fa or .fa.masked)\n";
      lines += problem;
      quietLines += problem;
    }
  }
  const std::regex drawing("\r\t[^\r\n]*  ([0-9]+)/6  [^\r\n]*\x1b\\[K");
  const std::regex erase("\r\x1b\\[K");
  for (unsigned threads : {1u, 2u, 4u}) {
    for (const bool quiet : {false, true}) {
      SCOPED_TRACE(std::to_string(threads) + " threads" +
                   (quiet ? ", quiet" : ""));
      const std::string shown = terminalOf(paths, total, threads, quiet);
      EXPECT_EQ(quiet ? quietLines : lines,
                std::regex_replace(std::regex_replace(shown, drawing, ""),
                                   erase, ""));
      // The line moves on from file to file in command-line order.
      int drawings = 0;
      int last = 0;
      for (std::sregex_iterator d(shown.begin(), shown.end(), drawing), end;
           d != end; ++d) {
        ++drawings;
        const int file = std::stoi((*d)[1]);
        EXPECT_LE(last, file);
        last = file;
      }
      // With threads, a thread that finds the line being drawn leaves it to
      // the other, so how many drawings there are depends on the schedule
      // (a thread preempted while drawing makes the others skip theirs); and
      // a file that ends before it is the oldest is not named.
      if (threads == 1) {
        EXPECT_GT(drawings, 5);
        EXPECT_EQ(6, last);
      } else {
        EXPECT_GT(drawings, 0);
      }
    }
  }
}

}  // namespace
}  // namespace gcwindow
