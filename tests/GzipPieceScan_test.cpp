/*
 * Checks that a large gzip file, cut into pieces each inflated from a located deflate block start,
 * counts the same G/C windows as one survey of its whole text. runPieces hands a memory source to
 * runGzipPieces, which does every step in one call. runPiecesOnThreads drives the steps by hand:
 * locate every piece but the first, settle the plan, then scan, each thread adding into its own
 * histogram. Clean files must match surveyText with no doubt, damaged or doubtful texts must leave
 * a doubt, and small, BGZF or uncompressed input must not be cut.
 */
#include "engine/GzipPieceScan.h"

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

using testing::genomeLike;
using testing::TempDir;

// Python's gzip at level 0 writes stored blocks only.
constexpr char STORED_COMMAND[] =
    "python3 -c \"import sys, gzip; sys.stdout.buffer.write("
    "gzip.compress(sys.stdin.buffer.read(), 0, mtime=0))\"";

struct Compressor {
  const char* name;
  const char* command;
};
// -n keeps the name and time out of gzip's header. The list spans every gzip level, a parallel
// compressor, igzip levels and a file of stored blocks only.
const Compressor kCompressors[] = {
    {"gzip -1", "gzip -1 -c -n"},      {"gzip -2", "gzip -2 -c -n"},
    {"gzip -3", "gzip -3 -c -n"},      {"gzip -4", "gzip -4 -c -n"},
    {"gzip -5", "gzip -5 -c -n"},      {"gzip -6", "gzip -6 -c -n"},
    {"gzip -7", "gzip -7 -c -n"},      {"gzip -8", "gzip -8 -c -n"},
    {"gzip -9", "gzip -9 -c -n"},      {"pigz", "pigz -c -n -p 2"},
    {"igzip -0", "igzip -0 -c"},       {"igzip -1", "igzip -1 -c"},
    {"igzip -2", "igzip -2 -c"},       {"igzip -3", "igzip -3 -c"},
    {"stored blocks", STORED_COMMAND},
};

// A genome of about 6 MB.
const std::string& genome() {
  // Static, so it is built on first use and shared by every test in the file.
  static const std::string text = genomeLike(11, 6000000);
  return text;
}

// What the pieces of `gz` counted, and their verdict.
struct PiecesRun {
  // Whether the file was taken in pieces at all; when false, every other field keeps its start
  // value.
  bool cut = false;
  // Null when the pieces raised no doubt; tests read it through doubtOf, or by turning null into
  // the empty string.
  const char* doubt = nullptr;
  GcHistogram counts;
  std::size_t inflated = 0;  // pieces inflated
  std::size_t pieces = 0;
  std::uint64_t falseStarts = 0;
  std::size_t markersStayed = 0;  // pieces not found for their markers
};

PiecesRun runPieces(const std::string& gz, int fragLen,
                    const GzipPieceSettings& settings) {
  // The fields after the fourth keep their default zeros.
  PiecesRun run{false, nullptr, GcHistogram(fragLen), 0};
  GzipPieces pieces;
  GzipPieceLocator locator;
  GzipPieceScan scan(fragLen);
  WindowScanner scanner(&run.counts);
  run.cut =
      runGzipPieces(ByteSource::ofMemory(gz.data(), gz.size()), gz.size(), 2,
                    settings, pieces, locator, scan, scanner, &run.doubt);
  // Piece statistics are read only when the file was cut. Piece 0 never counts toward
  // markersStayed, so a file whose later pieces all kept markers has markersStayed equal to pieces
  // - 1.
  for (std::size_t k = 0; run.cut && k < pieces.pieces(); ++k) {
    run.inflated += pieces.inflated(k);
    run.falseStarts += pieces.start(k).falseStarts;
    run.markersStayed += k > 0 && pieces.start(k).markersStayed;
  }
  // pieces stays 0 for an uncut file.
  run.pieces = run.cut ? pieces.pieces() : 0;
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
  // A failed plan returns cut as false, with empty counts and no doubt.
  if (!pieces.plan(source, gz.size(), threads, settings)) return run;
  run.cut = true;
  std::vector<GcHistogram> counts;
  // One histogram per thread keeps threads from writing the same counts; they are summed only
  // after every worker joins.
  for (unsigned t = 0; t < threads; ++t) counts.emplace_back(fragLen);
  const auto shareOut =
      [&](const std::function<void(unsigned, std::size_t)>& unit) {
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t) {
          workers.emplace_back([&, t] {
            for (std::size_t k = t; k < pieces.pieces(); k += threads)
              unit(t, k);
          });
        }
        for (std::thread& worker : workers) worker.join();
      };
  shareOut([&](unsigned, std::size_t k) {
    // Piece 0 begins at the stream's start, so it has nothing to locate.
    if (k == 0) return;
    GzipPieceLocator locator;
    // Each task uses its own locator and writes only piece k's start.
    locator.locate(source, pieces.planned(), k, &pieces.start(k));
  });
  // settle comes after every start is located and before any scan.
  pieces.settle();
  shareOut([&](unsigned t, std::size_t k) {
    // A piece that settle left uninflated is skipped; its text is scanned as part of the piece
    // before.
    if (!pieces.inflated(k)) return;
    GzipPieceScan scan(fragLen);
    WindowScanner scanner(&counts[t]);
    scan.scan(pieces, k, source, scanner);
  });
  for (const GcHistogram& h : counts) {
    const GcHistogram::AddStatus added = run.counts += h;
    // The add's status is set aside; the comparison with surveyText decides.
    static_cast<void>(added);
  }
  // The verdict is read after every scan has ended.
  run.doubt = pieces.verdict();
  for (std::size_t k = 0; k < pieces.pieces(); ++k) {
    run.inflated += pieces.inflated(k);
  }
  return run;
}

GzipPieceSettings smallPieces() {
  GzipPieceSettings settings;
  // Pieces of 256 KiB, so each compressed genome spans several of them.
  settings.pieceBytes = 256 * 1024;
  return settings;
}

TEST(GzipPieceScan, PiecesOfEveryCompressorsFileAddUpToOneScan) {
  TempDir dir;
  for (const Compressor& c : kCompressors) {
    SCOPED_TRACE(c.name);
    const std::string gz = dir.compress(c.command, genome());
    // Only gzip -6 also runs fragment lengths 1 and 701; the others run 50 alone.
    const bool everyLength = std::string(c.name) == "gzip -6";
    for (const int fragLen : {50, 1, 701}) {
      if (fragLen != 50 && !everyLength) continue;
      SCOPED_TRACE(fragLen);
      const PiecesRun run = runPieces(gz, fragLen, smallPieces());
      ASSERT_TRUE(run.cut);
      EXPECT_EQ("", std::string(run.doubt ? run.doubt : ""));
      // igzip -0 writes the whole text as one block: one piece.
      EXPECT_EQ(std::string(c.name) == "igzip -0", run.inflated == 1)
          << run.inflated << " of " << run.pieces << " pieces inflated";
      // surveyText over the uncompressed text is the reference every piece run must equal.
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
      // More than four pieces inflated, so the work was spread over pieces.
      EXPECT_GT(run.inflated, 4u);
      EXPECT_EQ(surveyText(genome().data(), genome().size(), 50), run.counts);
    }
  }
}

std::string doubtOf(const PiecesRun& run) {
  // A null doubt reads as the empty string.
  return run.doubt == nullptr ? "" : run.doubt;
}

// A text made of `parts`, each `bases` long: 'S' random sequence, 'N' a run
// of N.
std::string textOf(const std::string& parts, std::size_t bases) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // An N part adds a '>gap' header and its N in 60-column lines. Any other part is appended raw
    // from genomeLike with the part's index. So 'SNSNNS' gives six parts, three of them N runs,
    // two adjacent.
    const std::string part =
        parts[i] == 'N' ? std::string(bases, 'N')
                        : genomeLike(static_cast<std::uint32_t>(i), bases);
    text += parts[i] == 'N' ? ">gap\n" : "";
    for (std::size_t at = 0; parts[i] == 'N' && at < part.size(); at += 60) {
      text += part.substr(at, 60) + "\n";
    }
    if (parts[i] != 'N') text += part;
  }
  return text;
}

TEST(GzipPieceScan, HardFilesAddUpToOneScan) {
  TempDir dir;
  const std::string nRuns = textOf("SNSNNS", 1500000);
  const std::string members[] = {genomeLike(21, 1500000),
                                 genomeLike(22, 1000000),
                                 genomeLike(23, 2500000)};
  const std::string concatenated = members[0] + members[1] + members[2];
  GzipPieceSettings tight = smallPieces();
  // Pieces of 16 KiB with 8 KiB of search leave most pieces with no start found, so they join the
  // piece before.
  tight.pieceBytes = 16 * 1024;
  tight.searchBytes = 8 * 1024;
  // How many pieces are inflated: one, several, or several but fewer than
  // planned (the others joined to the piece before).
  enum class Inflated { kOne, kSeveral, kSomeJoined };
  struct Case {
    const char* name;
    const std::string& text;
    std::string gz;
    GzipPieceSettings settings;
    Inflated inflated;
  };
  // gzip -1 codes random bases almost all as copies of copies: what a
  // back-reference takes from before a piece's start lives on, and no
  // window is ever known without a gap of N.
  const std::string noGaps = genomeLike(24, 3000000, 0);
  // Each case must match one survey of its text with no doubt; they differ in how many pieces end
  // up inflated.
  const Case cases[] = {
      {"long runs of N", nRuns, dir.compress("gzip -6 -c -n", nRuns),
       smallPieces(), Inflated::kSeveral},
      {"copies of copies", noGaps, dir.compress("gzip -1 -c -n", noGaps),
       smallPieces(), Inflated::kOne},
      {"concatenated members", concatenated,
       dir.gzipMembers({members[0], members[1], members[2]}), smallPieces(),
       Inflated::kSeveral},
      {"pieces too small to find most starts in", genome(),
       dir.compress("gzip -6 -c -n", genome()), tight, Inflated::kSomeJoined},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PiecesRun run = runPieces(c.gz, 50, c.settings);
    ASSERT_TRUE(run.cut);
    EXPECT_EQ("", doubtOf(run));
    EXPECT_EQ(surveyText(c.text.data(), c.text.size(), 50), run.counts);
    // Exactly one piece inflated, and every later piece kept its markers, so the whole file was
    // scanned as piece 0.
    if (c.inflated == Inflated::kOne) {
      EXPECT_EQ(1u, run.inflated);
      EXPECT_EQ(run.pieces - 1, run.markersStayed);
    } else {
      EXPECT_GT(run.inflated, 1u);
    }
    if (c.inflated == Inflated::kSomeJoined) {
      // Fewer pieces inflated than planned, because some were joined.
      EXPECT_LT(run.inflated, run.pieces);
      EXPECT_GT(run.falseStarts, 0u);  // candidates that inflated to nothing
    }
  }
}

TEST(GzipPieceScan, DamagedFilesAreInDoubt) {
  TempDir dir;
  const std::string gz = dir.compress("gzip -6 -c -n", genome());
  const std::string second = dir.compress("gzip -1 -c -n", "ACGT\n");
  // Each damage must be noticed: a cut in the middle, in the last block or inside the trailer,
  // bytes after the end, or a second member that stops after its header.
  std::vector<std::pair<std::string, std::string>> damaged = {
      {"cut in the middle", gz.substr(0, gz.size() / 2)},
      {"cut in the last block", gz.substr(0, gz.size() - 100)},
      {"cut in the trailer", gz.substr(0, gz.size() - 3)},
      {"trailing text", gz + "garbage\n"},
      {"trailing zeros", gz + std::string(512, '\0')},
      {"a member cut after its header", gz + second.substr(0, 12)},
  };
  // One bit flipped at 10%, 50% and 97% of the file.
  for (const double where : {0.1, 0.5, 0.97}) {
    std::string flipped = gz;
    flipped[static_cast<std::size_t>(gz.size() * where)] ^= 0x08;
    damaged.emplace_back("a bit flipped at " + std::to_string(where), flipped);
  }
  // gzip's trailer is a CRC-32 followed by the length, four bytes each, so 8 from the end lands in
  // the CRC and 3 from the end in the length.
  for (const std::size_t fromEnd : {8u, 3u}) {
    std::string flipped = gz;
    flipped[gz.size() - fromEnd] ^= 0x01;
    damaged.emplace_back("a trailer bit flipped", flipped);
  }
  for (const auto& file : damaged) {
    SCOPED_TRACE(file.first);
    const PiecesRun run = runPieces(file.second, 50, smallPieces());
    // Damage still lets the file be cut; the fault shows as a doubt, not as a refusal.
    ASSERT_TRUE(run.cut);
    EXPECT_NE("", doubtOf(run));
  }
}

TEST(GzipPieceScan, TextsThatAWholeReadMustJudgeAreInDoubt) {
  TempDir dir;
  // Each text is the genome changed just enough that a whole read must decide: one line ending in
  // the middle becomes CRLF, the first byte becomes '@', or 'BAM\1' goes in front.
  std::string crlf = genome();
  const std::size_t middle = crlf.find('\n', crlf.size() / 2);
  crlf.replace(middle, 1, "\r\n");
  std::string fastqLike = genome();
  fastqLike[0] = '@';
  std::string bam = std::string("BAM\1", 4) + genome();
  for (const std::string* text : {&crlf, &fastqLike, &bam}) {
    const PiecesRun run =
        runPieces(dir.compress("gzip -6 -c -n", *text), 50, smallPieces());
    ASSERT_TRUE(run.cut);
    EXPECT_NE("", doubtOf(run)) << text->substr(0, 10);
  }
}

TEST(GzipPieceScan, OnlyLargeGzipThatIsNotBgzfIsCut) {
  TempDir dir;
  // A BGZF file, a gzip file of only 100000 bytes of text, and the text uncompressed: none may be
  // cut under default settings.
  const std::string files[] = {
      dir.compress("bgzip -c", genome()),
      dir.compress("gzip -6 -c -n", genome().substr(0, 100000)),
      genome(),
  };
  for (const std::string& file : files) {
    EXPECT_FALSE(runPieces(file, 50, GzipPieceSettings()).cut);
  }
}

}  // namespace
}  // namespace gcwindow
