#include "engine/RangeScan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "io/InputFile.h"
#include "scan/ReferenceScanner.h"
#include "survey/Survey.h"
#include "tests/TestFiles.h"

namespace gcwindow {
namespace {

using testing::TempDir;

GcHistogram referenceOf(const std::string& text, int fragLen) {
  GcHistogram h(fragLen);
  ReferenceScanner scanner(&h);
  scanner.startFile();
  scanner.scanBlock(text.data(), text.size());
  return h;
}

// The counts of `text` scanned range by range between `cuts` (0, increasing,
// then the text's size).
GcHistogram rangesOf(const RangeText& text, int fragLen,
                     const std::vector<std::uint64_t>& cuts,
                     std::size_t readBytes = InputFile::READ_BYTES,
                     const ScanKernel& kernel = fastestKernel()) {
  GcHistogram h(fragLen);
  WindowScanner scanner(&h, kernel);
  RangeScan scan(fragLen, readBytes);
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    EXPECT_EQ(0, scan.scan(text, cuts[k], cuts[k + 1], scanner).readErrno);
  }
  return h;
}

std::string describeCuts(const std::vector<std::uint64_t>& cuts) {
  std::string text = "cuts";
  for (std::uint64_t c : cuts) text += " " + std::to_string(c);
  return text;
}

// Small texts with a hard place at every byte: headers (one holding '>'),
// records shorter than a window, CR LF, N runs, empty lines, '>' inside a
// sequence line, no line feed at the end.
const char* const kHardTexts[] = {
    ">h1 a header\nACGTN\r\nGGCC\n>h2\nAC\n>h3>x\nTTGGCCAA",
    "ACGT\n\n\nNNNNGC\n>only a header",
    "NNNNACGTNNNN\nACGTACGT\r\n\r\nGC>GC\nccgg\n",
    ">a\n>b\n>c\nA\nC\nG\nT\nGG\nCC\n",
    "\n\n>\n\nACGgtcaNN\r\n>\r\nTTTT",
};

TEST(RangeScan, EveryCutAndEveryPairOfCutsCountsEveryWindowOnce) {
  for (const char* hard : kHardTexts) {
    const std::string text = hard;
    const RangeText whole = RangeText::ofMemory(text.data(), text.size());
    const std::uint64_t size = text.size();
    for (int fragLen : {0, 1, 2, 3, 5, 8, 40}) {
      const GcHistogram want = referenceOf(text, fragLen);
      for (std::uint64_t a = 1; a < size; ++a) {
        for (std::uint64_t b = a; b < size; ++b) {
          // b == a is the split in two at a.
          const std::vector<std::uint64_t> cuts =
              b == a ? std::vector<std::uint64_t>{0, a, size}
                     : std::vector<std::uint64_t>{0, a, b, size};
          const GcHistogram got = rangesOf(whole, fragLen, cuts);
          if (got != want) {
            ADD_FAILURE() << ::testing::PrintToString(text) << " fragLen "
                          << fragLen << " " << describeCuts(cuts);
            return;
          }
        }
      }
    }
  }
}

TEST(RangeScan, RandomSplitsOfRaggedTextsCountAsOneScan) {
  TempDir dir;
  std::mt19937 rng(11);
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    const std::string text = testing::makeRaggedFasta(seed, 20000);
    const std::string path = dir.write("ragged.fa", text);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // From memory, and from the file with pread.
    const RangeText texts[] = {RangeText::ofMemory(text.data(), text.size()),
                               RangeText::ofFile(fd, text.size())};
    for (int fragLen : {0, 1, 17, 64, 100, 1000}) {
      const GcHistogram want = referenceOf(text, fragLen);
      ASSERT_NE(GcHistogram(fragLen), want) << "the text has windows";
      for (int trial = 0; trial < 12; ++trial) {
        // Up to 80 ranges: many closer together than a line, than a header
        // or than fragLen.
        const std::size_t ranges =
            std::uniform_int_distribution<std::size_t>(2, 80)(rng);
        std::vector<std::uint64_t> cuts = {0, text.size()};
        while (cuts.size() < ranges + 1) {
          cuts.push_back(std::uniform_int_distribution<std::uint64_t>(
              1, text.size() - 1)(rng));
        }
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        const std::size_t readBytes = std::vector<std::size_t>{
            1, 7, 64, 4096, InputFile::READ_BYTES}[trial % 5];
        const ScanKernel& kernel = kScanKernels[trial % kScanKernelCount];
        if (!kernel.available()) continue;
        // Byte-sized reads from memory only: a pread each is slow.
        const bool fromFile = trial % 2 == 1 && readBytes >= 64;
        const RangeText& source = texts[fromFile ? 1 : 0];
        const GcHistogram got =
            rangesOf(source, fragLen, cuts, readBytes, kernel);
        if (got != want) {
          ADD_FAILURE() << "seed " << seed << " fragLen " << fragLen
                        << " reads of " << readBytes << " " << kernel.name
                        << " kernel, " << (trial % 2 ? "file" : "memory")
                        << ", " << describeCuts(cuts);
          ::close(fd);
          return;
        }
      }
    }
    ::close(fd);
  }
}

TEST(RangeScan, ARangeInsideOneLineOwnsNoLineAndScansNothing) {
  const std::string text = ">r\n" + std::string(500, 'G') + "\nACGT\n";
  const RangeText whole = RangeText::ofMemory(text.data(), text.size());
  GcHistogram h(4);
  WindowScanner scanner(&h);
  RangeScan scan(4);
  // Bytes 100 to 400 lie inside the line of Gs.
  EXPECT_EQ(0, scan.scan(whole, 100, 400, scanner).readErrno);
  EXPECT_EQ(GcHistogram(4), h);
  // Past the end, and empty.
  EXPECT_EQ(0,
            scan.scan(whole, text.size(), text.size() + 10, scanner).readErrno);
  EXPECT_EQ(0, scan.scan(whole, 50, 50, scanner).readErrno);
  EXPECT_EQ(GcHistogram(4), h);
  // The range that holds the line's start counts it, lead-out and all.
  EXPECT_EQ(0, scan.scan(whole, 0, 100, scanner).readErrno);
  EXPECT_EQ(0, scan.scan(whole, 100, text.size(), scanner).readErrno);
  EXPECT_EQ(referenceOf(text, 4), h);
}

TEST(RangeScan, AReadTheSystemRefusesEndsTheRangeWithItsErrno) {
  TempDir dir;
  const int fd = ::open(dir.dir().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  GcHistogram h(3);
  WindowScanner scanner(&h);
  RangeScan scan(3);
  EXPECT_EQ(EISDIR,
            scan.scan(RangeText::ofFile(fd, 1000), 0, 500, scanner).readErrno);
  EXPECT_EQ(
      EISDIR,
      scan.scan(RangeText::ofFile(fd, 1000), 500, 1000, scanner).readErrno);
  ::close(fd);
  EXPECT_EQ(GcHistogram(3), h);
}

TEST(RangeScan, ProgressCountsEachByteOfTheTextOnce) {
  const std::string text = testing::makeRaggedFasta(3, 5000);
  const RangeText whole = RangeText::ofMemory(text.data(), text.size());
  GcHistogram h(30);
  WindowScanner scanner(&h);
  RangeScan scan(30, 64);
  std::uint64_t told = 0;
  for (std::uint64_t k = 0; k < 7; ++k) {
    scan.scan(whole, cutPoint(text.size(), 7, k),
              cutPoint(text.size(), 7, k + 1), scanner,
              [&told](std::uint64_t bytes) { told += bytes; });
  }
  EXPECT_EQ(text.size(), told);
}

// A line feed, then lines of 63 bases: every 64th byte is a line feed, so
// that line feeds fall right on the points probed for CR LF.
std::string linesOf64(std::size_t bytes) {
  std::string text = "\n";
  while (text.size() < bytes) {
    text += std::string(63, "ACGT"[text.size() / 64 % 4]) + '\n';
  }
  return text;
}

TEST(RangeScan, RangesTellCrLfLineEndsAsOneReadOfTheFileDoes) {
  const std::size_t p = InputFile::READ_BYTES;
  struct Case {
    std::size_t crBefore;  // the line feed after the CR
    bool seen;
  };
  const Case cases[] = {
      {64, false},          // the point at 0 looks at the line feed at 0
      {p, true},            // a line feed right on a point
      {2 * p + 64, false},  // the point at 2p sees the one at 2p first
      {3 * p, true},       {4 * p + 192, true},  // the line over 4p is long
  };
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    std::string text = linesOf64(4 * p + 9000);
    text[c.crBefore - 1] = '\r';
    if (c.crBefore == 4 * p + 192) {
      for (std::size_t i = 4 * p - 100; i < c.crBefore; ++i) {
        if (text[i] == '\n') text[i] = 'A';
      }
    }
    GcHistogram h(10);
    FileScan whole(&h);
    whole.open(ByteSource::ofMemory(text.data(), text.size()));
    while (whole.step()) {
    }
    ASSERT_EQ(c.seen, whole.finish().crlfLineEnds) << c.crBefore;
    const RangeText memory = RangeText::ofMemory(text.data(), text.size());
    for (int trial = 0; trial < 12; ++trial) {
      std::vector<std::uint64_t> cuts = {0, text.size()};
      for (int k = 0; k < 1 + trial; ++k) {
        cuts.push_back(std::uniform_int_distribution<std::uint64_t>(
            1, text.size() - 1)(rng));
      }
      // Cuts about the line end that counts, and about a point.
      cuts.push_back(c.crBefore - 1 + trial % 3);
      cuts.push_back(p - 1 + trial % 3);
      std::sort(cuts.begin(), cuts.end());
      cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
      GcHistogram counts(10);
      WindowScanner scanner(&counts);
      RangeScan scan(10, trial % 2 == 0 ? 1000 : InputFile::READ_BYTES);
      bool got = false;
      for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        got = scan.scan(memory, cuts[k], cuts[k + 1], scanner).crlfLineEnds ||
              got;
      }
      EXPECT_EQ(c.seen, got)
          << "CR before " << c.crBefore << ", " << describeCuts(cuts);
    }
  }
}

TEST(RangeScan, CutPointsSplitEvenlyWithoutOverflow) {
  const std::uint64_t cuts[] = {cutPoint(10, 3, 0), cutPoint(10, 3, 1),
                                cutPoint(10, 3, 2), cutPoint(10, 3, 3)};
  EXPECT_EQ(0u, cuts[0]);
  EXPECT_EQ(4u, cuts[1]);
  EXPECT_EQ(7u, cuts[2]);
  EXPECT_EQ(10u, cuts[3]);
  const std::uint64_t huge = ~std::uint64_t{0} - 5;
  EXPECT_EQ(huge, cutPoint(huge, 7, 7));
  EXPECT_EQ(huge / 7 + 1, cutPoint(huge, 7, 1));
}

}  // namespace
}  // namespace gcwindow
