#include "survey/GzipPieceScan.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "survey/Survey.h"
#include "tests/TestFiles.h"

namespace gcwindow {
namespace {

using testing::TempDir;

// Python's gzip at level 0 writes stored blocks only.
constexpr char STORED_COMMAND[] =
    "python3 -c \"import sys, gzip; sys.stdout.buffer.write("
    "gzip.compress(sys.stdin.buffer.read(), 0, mtime=0))\"";

struct Compressor {
  const char* name;
  const char* command;
};
const Compressor kCompressors[] = {
    {"gzip -1", "gzip -1 -c -n"}, {"gzip -2", "gzip -2 -c -n"},
    {"gzip -3", "gzip -3 -c -n"}, {"gzip -4", "gzip -4 -c -n"},
    {"gzip -5", "gzip -5 -c -n"}, {"gzip -6", "gzip -6 -c -n"},
    {"gzip -7", "gzip -7 -c -n"}, {"gzip -8", "gzip -8 -c -n"},
    {"gzip -9", "gzip -9 -c -n"}, {"pigz", "pigz -c -n -p 2"},
    {"igzip -0", "igzip -0 -c"},  {"igzip -1", "igzip -1 -c"},
    {"igzip -2", "igzip -2 -c"},  {"igzip -3", "igzip -3 -c"},
    {"stored blocks", STORED_COMMAND},
};

// About `bases` bases of a genome-like FASTA text from `seed`: records of
// random bases in 60-column lines, soft-masked in runs of hundreds to
// thousands of bases, with runs of N and a few ambiguity codes.
std::string genomeLike(std::uint32_t seed, std::size_t bases) {
  std::mt19937 random(seed);
  std::string text;
  std::size_t column = 0;
  bool lower = false;
  std::size_t runLeft = 0;
  for (std::size_t i = 0; i < bases; ++i) {
    if (i % 1500000 == 0) {
      if (column != 0) text += '\n';
      text += ">chr" + std::to_string(i / 1500000 + 1) + " genome-like\n";
      column = 0;
    }
    if (runLeft == 0) {
      lower = !lower;
      runLeft = 50 + random() % 3000;
    }
    --runLeft;
    char base = "ACGTACGTAATTNACGTRY"[random() % 12];
    if (i % 700000 < 20000) base = 'N';
    if (random() % 100000 == 0) base = 'R';
    text += lower ? static_cast<char>(std::tolower(base)) : base;
    if (++column == 60) {
      text += '\n';
      column = 0;
    }
  }
  return text + '\n';
}

// A genome of about 6 MB.
const std::string& genome() {
  static const std::string text = genomeLike(11, 6000000);
  return text;
}

// What the pieces of `gz` counted, and their verdict.
struct PiecesRun {
  bool cut = false;
  const char* doubt = nullptr;
  GcHistogram counts;
  std::size_t inflated = 0;  // pieces inflated
};

PiecesRun runPieces(const std::string& gz, int fragLen,
                    const GzipPieceSettings& settings) {
  PiecesRun run{false, nullptr, GcHistogram(fragLen), 0};
  GzipPieces pieces;
  GzipPieceLocator locator;
  GzipPieceScan scan(fragLen);
  WindowScanner scanner(&run.counts);
  run.cut = runGzipPieces(ByteSource::ofMemory(gz.data(), gz.size()),
                          gz.size(), 2, settings, pieces, locator, scan,
                          scanner, &run.doubt);
  for (std::size_t k = 0; run.cut && k < pieces.pieces(); ++k) {
    run.inflated += pieces.inflated(k);
  }
  return run;
}

// The same units on `threads` threads: every locate, then every piece,
// each thread with its own locator, scan, scanner and counts.
PiecesRun runPiecesOnThreads(const std::string& gz, int fragLen,
                             const GzipPieceSettings& settings,
                             unsigned threads) {
  PiecesRun run{false, nullptr, GcHistogram(fragLen), 0};
  const ByteSource source = ByteSource::ofMemory(gz.data(), gz.size());
  GzipPieces pieces;
  if (!pieces.plan(source, gz.size(), threads, settings)) return run;
  run.cut = true;
  std::vector<GcHistogram> counts;
  for (unsigned t = 0; t < threads; ++t) counts.emplace_back(fragLen);
  const auto shareOut = [&](const std::function<void(unsigned, std::size_t)>&
                                unit) {
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        for (std::size_t k = t; k < pieces.pieces(); k += threads) unit(t, k);
      });
    }
    for (std::thread& worker : workers) worker.join();
  };
  shareOut([&](unsigned, std::size_t k) {
    if (k == 0) return;
    GzipPieceLocator locator;
    locator.locate(source, pieces.planned(), k, &pieces.start(k));
  });
  pieces.settle();
  shareOut([&](unsigned t, std::size_t k) {
    if (!pieces.inflated(k)) return;
    GzipPieceScan scan(fragLen);
    WindowScanner scanner(&counts[t]);
    scan.scan(pieces, k, source, scanner);
  });
  for (const GcHistogram& h : counts) {
    const GcHistogram::AddStatus added = run.counts += h;
    static_cast<void>(added);
  }
  run.doubt = pieces.verdict();
  for (std::size_t k = 0; k < pieces.pieces(); ++k) {
    run.inflated += pieces.inflated(k);
  }
  return run;
}

GzipPieceSettings smallPieces() {
  GzipPieceSettings settings;
  settings.pieceBytes = 256 * 1024;
  return settings;
}

TEST(GzipPieceScan, PiecesOfEveryCompressorsFileAddUpToOneScan) {
  TempDir dir;
  for (const Compressor& c : kCompressors) {
    SCOPED_TRACE(c.name);
    const std::string gz = dir.compress(c.command, genome());
    for (const int fragLen : {1, 50, 701}) {
      SCOPED_TRACE(fragLen);
      const PiecesRun run = runPieces(gz, fragLen, smallPieces());
      ASSERT_TRUE(run.cut);
      EXPECT_EQ("", std::string(run.doubt ? run.doubt : ""));
      EXPECT_EQ(surveyText(genome().data(), genome().size(), fragLen),
                run.counts);
    }
  }
}

TEST(GzipPieceScan, PiecesOnSeveralThreadsAddUpToOneScan) {
  TempDir dir;
  for (const char* command : {"gzip -6 -c -n", "pigz -c -n -p 2"}) {
    SCOPED_TRACE(command);
    const std::string gz = dir.compress(command, genome());
    for (const unsigned threads : {2u, 3u, 5u}) {
      const PiecesRun run = runPiecesOnThreads(gz, 50, smallPieces(), threads);
      ASSERT_TRUE(run.cut);
      EXPECT_EQ("", std::string(run.doubt ? run.doubt : ""));
      EXPECT_GT(run.inflated, 4u);
      EXPECT_EQ(surveyText(genome().data(), genome().size(), 50), run.counts);
    }
  }
}

}  // namespace
}  // namespace gcwindow
