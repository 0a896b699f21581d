#include "scan/WindowScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "scan/KernelTable.h"
#include "scan/MultiScanner.h"
#include "scan/ReferenceScanner.h"

namespace gcwindow {
namespace {

using Counts = std::map<int, std::uint64_t>;  // G/C count -> fragments

Counts nonZero(const GcHistogram& histogram) {
  Counts counts;
  for (std::size_t g = 0; g < histogram.size(); ++g) {
    if (histogram[g] != 0) counts[static_cast<int>(g)] = histogram[g];
  }
  return counts;
}

// Scans each text as one file, in order, into one histogram.
template <class Scanner, class... Kernel>
Counts scanWith(int fragLen, const std::vector<std::string>& files,
                Kernel... kernel) {
  GcHistogram histogram(fragLen);
  Scanner scanner(&histogram, kernel...);
  for (const std::string& text : files) {
    scanner.startFile();
    scanner.scanBlock(text.data(), text.size());
  }
  scanner.startFile();  // brings the histogram up to date
  return nonZero(histogram);
}

// Recounts every window from scratch: the sequence text is every line that
// does not start with '>', less its line feed.
Counts naiveCounts(int fragLen, const std::vector<std::string>& files) {
  Counts counts;
  for (const std::string& text : files) {
    std::string seq;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
      std::size_t eol = text.find('\n', lineStart);
      if (eol == std::string::npos) eol = text.size();
      if (text[lineStart] != '>') {
        seq.append(text, lineStart, eol - lineStart);
      }
      lineStart = eol + 1;
    }
    const std::size_t f = fragLen;
    for (std::size_t s = 0; s + f < seq.size(); ++s) {
      int gc = 0;
      bool clean = true;
      for (std::size_t i = s; i < s + f; ++i) {
        switch (seq[i]) {
          case 'C':
          case 'G':
          case 'c':
          case 'g':
            ++gc;
            break;
          case 'A':
          case 'T':
          case 'a':
          case 't':
            break;
          default:
            clean = false;
        }
      }
      if (clean) ++counts[gc];
    }
  }
  return counts;
}

struct ScanCase {
  const char* name;
  int fragLen;
  std::vector<std::string> files;
  Counts expected;
};

const ScanCase kScanCases[] = {
    {"WindowOfWholeTextIsNotCounted", 4, {"ACGT\n"}, {}},
    {"LastWindowIsNotCounted", 4, {"ACGTA\n"}, {{2, 1}}},
    {"WindowEndingAtLastCharacterIsSkipped", 3, {"ACGTA\n"}, {{2, 2}}},
    {"RecordsJoinAcrossHeaders", 2, {">a\nAC\n>b\nGT\n"}, {{1, 1}, {2, 1}}},
    {"WindowsNeverSpanFiles", 2, {"AC\n", "GT\n"}, {}},
    {"LowerCaseCountsAsUpperCase", 4, {"acgt\nACGT\n"}, {{2, 4}}},
    {"WindowsRunAcrossLineEnds", 5, {"ACGTA\nCGTAC\n"}, {{2, 3}, {3, 2}}},
    {"CarriageReturnIsNotABase", 2, {"AC\r\nGT\r\n"}, {{1, 2}}},
    {"AmbiguityCodesAreNotBases", 2, {"ACRYG\n"}, {{1, 1}}},
    {"ZeroLengthCountsEverySequenceCharacter",
     0,
     {">h\nACGTNN\n\nAC\n"},
     {{0, 8}}},
    {"ZeroLengthAddsEachFile", 0, {"ACG\n", ">x\n", "NN"}, {{0, 5}}},
    {"EmptyLinesChangeNothing", 2, {"\nA\n\nC\n\nG\n"}, {{1, 1}}},
    {"EmptyFile", 2, {""}, {}},
    {"HeadersOnly", 1, {">a\n>b\n"}, {}},
    {"NoFinalLineFeed", 2, {"ACG"}, {{1, 1}}},
    {"NulIsAnOrdinaryNonBase", 2, {std::string("AC\0GT\n", 6)}, {{1, 1}}},
    {"NulDoesNotEndTheLine", 1, {std::string("A\0CG\n", 5)}, {{0, 1}, {1, 1}}},
    {"GreaterThanInsideALineIsNotAHeader", 2, {"AC>GT\n"}, {{1, 1}}},
    {"HeaderWithoutLineFeedEndsTheFile", 1, {"ACG\n>tail"}, {{0, 1}, {1, 1}}},
    {"SemicolonLineIsSequence", 1, {";AC\nG\n"}, {{0, 1}, {1, 1}}},
    {"WholeFileShorterThanWindow", 10, {"ACGT\nACGT\n"}, {}},
};

// Each test runs on every kernel this CPU has; the others are skipped.
class WindowScannerKernel : public ::testing::TestWithParam<const ScanKernel*> {
 protected:
  void SetUp() override {
    if (!kernel().available()) {
      GTEST_SKIP() << kernel().name << " is not available here";
    }
  }
  const ScanKernel& kernel() const { return *GetParam(); }
  Counts scan(int fragLen, const std::vector<std::string>& files) {
    return scanWith<WindowScanner>(fragLen, files, kernel());
  }
};

}  // namespace

// GoogleTest prints a kernel parameter by its name, not its address.
static void PrintTo(const ScanKernel* kernel, std::ostream* out) {
  *out << kernel->name;
}

namespace {

std::vector<const ScanKernel*> allKernels() {
  std::vector<const ScanKernel*> kernels;
  for (std::size_t k = 0; k < kScanKernelCount; ++k) {
    kernels.push_back(&kScanKernels[k]);
  }
  return kernels;
}

INSTANTIATE_TEST_SUITE_P(AllKernels, WindowScannerKernel,
                         ::testing::ValuesIn(allKernels()),
                         [](const auto& info) {
                           return std::string(info.param->name);
                         });

TEST_P(WindowScannerKernel, CountsEachQualifyingWindowOnce) {
  for (const ScanCase& c : kScanCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, scan(c.fragLen, c.files));
  }
}

TEST_P(WindowScannerKernel, CountsWindowsWhoseCountClimbsOnEveryStep) {
  // 200 A, 200 G, 100 A: the count climbs from 0 to 100 one window at a time
  // and falls back, so many neighbouring levels meet in a few steps.
  const std::string text =
      std::string(200, 'A') + std::string(200, 'G') + std::string(100, 'A');
  Counts expected = {{0, 101}, {100, 101}};
  for (int g = 1; g < 100; ++g) expected[g] = 2;
  EXPECT_EQ(expected, scan(100, {text}));
}

TEST_P(WindowScannerKernel, CountsWideSwingsAndWindowsAtBothEnds) {
  // Runs of one base, from one to a few hundred long, with now and then an
  // N run: within a step the count swings far up and down, and windows of
  // nothing but A or nothing but G sit at the histogram's two ends.
  std::mt19937 rng(19);
  const int fragLens[] = {1, 2, 15, 22, 23, 24, 25, 31, 40, 64, 65, 100, 150};
  for (int round = 0; round < 52; ++round) {
    const int fragLen = fragLens[round % 13];
    std::string text;
    while (text.size() < 20000) {
      const std::size_t run = 1 + rng() % (rng() % 4 == 0 ? 300 : 40);
      const unsigned kind = rng() % 20;
      text.append(run, kind == 0 ? 'N' : "AGagTCtc"[kind % 8]);
      if (rng() % 8 == 0) text += '\n';
    }
    SCOPED_TRACE("round " + std::to_string(round) + ", fragLen " +
                 std::to_string(fragLen));
    ASSERT_EQ(scanWith<ReferenceScanner>(fragLen, {text}),
              scan(fragLen, {text}));
  }
}

TEST_P(WindowScannerKernel, CountsWhereverTheHistogramStartsInACacheLine) {
  // A kernel that counts straight into the histogram may pick its counters by
  // their place in memory; the counts may not depend on it. The histogram is
  // put at each of the eight 8-byte places within a 64-byte line.
  if (!kernel().countsByLevel) GTEST_SKIP() << "counts into copies of its own";
  std::mt19937 rng(23);
  std::string text;
  while (text.size() < 30000) {
    const std::size_t run = 1 + rng() % 60;
    const unsigned kind = rng() % 30;
    text.append(run, kind == 0 ? 'N' : "ACGTacgtGGCCaatt"[kind % 16]);
    if (rng() % 6 == 0) text += '\n';
  }
  for (const int fragLen : {23, 24, 50, 200}) {
    const Counts expected = scanWith<ReferenceScanner>(fragLen, {text});
    const std::uint64_t f = static_cast<std::uint64_t>(fragLen);
    const std::uint64_t words = scan::ringWordsFor(f);
    std::vector<std::uint64_t> gcRing(words), badRing(words);
    alignas(64) std::uint64_t counters[8 + 256] = {};
    for (unsigned skew = 0; skew < 8; ++skew) {
      SCOPED_TRACE("fragLen " + std::to_string(fragLen) + ", skew " +
                   std::to_string(skew));
      std::fill(std::begin(counters), std::end(counters), 0);
      // The state WindowScanner sets up: fragLen positions that are not
      // bases open the stream.
      scan::ScanState s;
      s.fragLen = f;
      s.gcHistogram = s.counters = counters + skew;
      s.gcBits = gcRing.data();
      s.badBits = badRing.data();
      s.ringMask = words - 1;
      std::fill(gcRing.begin(), gcRing.end(), 0);
      std::fill(badRing.begin(), badRing.end(), 0);
      for (std::uint64_t p = 0; p < f; ++p) badRing[p / 64] |= 1ULL << (p % 64);
      s.written = f;
      s.lastBad = f - 1;
      s.lastBadWritten = f - 1;
      kernel().scanText(s, reinterpret_cast<const unsigned char*>(text.data()),
                        text.size());
      Counts got;
      for (std::uint64_t g = 0; g <= f; ++g) {
        if (s.counters[g] != 0) got[static_cast<int>(g)] = s.counters[g];
      }
      EXPECT_EQ(expected, got);
    }
  }
}

TEST(ReferenceScanner, CountsEachQualifyingWindowOnce) {
  for (const ScanCase& c : kScanCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, scanWith<ReferenceScanner>(c.fragLen, c.files));
    EXPECT_EQ(c.expected, naiveCounts(c.fragLen, c.files));
  }
}

// A random FASTA-like text: bases in both cases, N and ambiguity codes, '\r',
// NUL, '>' inside and at the start of lines, empty lines, headers, line
// lengths around the fragment length, and sometimes no final line feed.
std::string randomFasta(std::mt19937& rng, int fragLen) {
  static const char kAlphabet[] = "ACGTacgtACGTacgtNnRY\r\0>";
  std::uniform_int_distribution<int> pick(0, sizeof(kAlphabet) - 2);
  std::uniform_int_distribution<int> rare(0, 99);
  std::uniform_int_distribution<int> lineLen(0, 2 * fragLen + 3);
  std::string text;
  const int lines = std::uniform_int_distribution<int>(0, 12)(rng);
  for (int l = 0; l < lines; ++l) {
    if (rare(rng) < 15) {
      text += ">record " + std::to_string(l) + "\n";
      continue;
    }
    const int n = lineLen(rng);
    for (int i = 0; i < n; ++i) {
      // Mostly bases, so that many windows are clean.
      text += rare(rng) < 85 ? "ACGTacgt"[rng() % 8] : kAlphabet[pick(rng)];
    }
    if (l + 1 < lines || rare(rng) < 70) text += '\n';
  }
  return text;
}

TEST(ReferenceScanner, MatchesNaiveRecountOnRandomFiles) {
  std::mt19937 rng(20261213);
  for (int round = 0; round < 600; ++round) {
    const int fragLen = round % 41;
    std::vector<std::string> files;
    const int fileCount = 1 + round % 3;
    for (int i = 0; i < fileCount; ++i) {
      files.push_back(randomFasta(rng, fragLen));
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(naiveCounts(fragLen, files),
              scanWith<ReferenceScanner>(fragLen, files));
  }
}

// A random file built for the fast kernels' borders: long clean stretches,
// N runs from one character to several chunks, headers inside runs, lines
// from empty to longer than a read block, CR and NUL.
std::string randomGenome(std::mt19937& rng, std::size_t length) {
  std::string text;
  std::uniform_int_distribution<int> percent(0, 99);
  auto runLength = [&](std::size_t most) {
    return static_cast<std::size_t>(rng() % (1 + rng() % most));
  };
  while (text.size() < length) {
    const int kind = percent(rng);
    if (kind < 3) {
      text += ">r" + std::to_string(rng() % 1000) + (kind == 0 ? ">x" : "");
      text += '\n';
    } else if (kind < 10) {
      text.append(runLength(300), "NnRY\r"[rng() % 5]);
    } else if (kind < 12) {
      text += std::string(1, "\0>\n"[rng() % 3]);
    } else {
      // A stretch of bases cut into lines of one length.
      const std::size_t n = runLength(kind < 14 ? 400000 : 3000);
      const std::size_t line = 1 + runLength(kind < 20 ? 300000 : 120);
      for (std::size_t i = 0; i < n; ++i) {
        text += "ACGTacgtGGCC"[rng() % 12];
        if ((i + 1) % line == 0) text += '\n';
      }
    }
  }
  return text;
}

TEST_P(WindowScannerKernel, MatchesTheReferenceOnRandomFiles) {
  std::mt19937 rng(5);
  const int fragLens[] = {0,   1,   2,   3,   7,   31,   63,   64,    65,
                          100, 127, 128, 129, 200, 1000, 5000, 70000, 300000};
  for (int round = 0; round < 72; ++round) {
    const int fragLen = fragLens[round % 18];
    std::vector<std::string> files;
    const int fileCount = 1 + round % 3;
    for (int i = 0; i < fileCount; ++i) {
      files.push_back(randomGenome(rng, rng() % 700000));
    }
    SCOPED_TRACE("round " + std::to_string(round) + ", fragLen " +
                 std::to_string(fragLen));
    ASSERT_EQ(scanWith<ReferenceScanner>(fragLen, files), scan(fragLen, files));
  }
  // Short files with short lines, where every chunk has its borders.
  for (int round = 0; round < 600; ++round) {
    const int fragLen = round % 70;
    std::vector<std::string> files = {randomFasta(rng, fragLen),
                                      randomFasta(rng, fragLen)};
    SCOPED_TRACE("short round " + std::to_string(round));
    ASSERT_EQ(naiveCounts(fragLen, files), scan(fragLen, files));
  }
}

TEST_P(WindowScannerKernel, CountsDoNotDependOnHowTheFileIsSplitIntoBlocks) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    const int fragLen = round % 80;
    const std::string text = randomGenome(rng, 3000);
    GcHistogram histogram(fragLen);
    WindowScanner scanner(&histogram, kernel());
    scanner.startFile();
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t n = std::min<std::size_t>(rng() % (round % 2 ? 5 : 200),
                                                  text.size() - at);
      scanner.scanBlock(text.data() + at, n);
      at += n;
    }
    scanner.finishFile();
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(scanWith<ReferenceScanner>(fragLen, {text}), nonZero(histogram));
  }
}

// The sequence of `text` as the two bit streams, 64 positions to a word:
// G/C, and not a base.
struct BitStreams {
  std::vector<std::uint64_t> gc, bad;
  std::uint64_t positions = 0;
};

BitStreams toBits(const std::string& text) {
  BitStreams bits;
  bool lineStart = true, header = false;
  for (const char c : text) {
    if (lineStart && c == '>') header = true;
    lineStart = c == '\n';
    if (c == '\n') {
      header = false;
      continue;
    }
    if (header) continue;
    if (bits.positions % 64 == 0) {
      bits.gc.push_back(0);
      // Bits past the last position must not matter: set them all.
      bits.bad.push_back(~std::uint64_t{0});
    }
    const std::uint64_t bit = std::uint64_t{1} << (bits.positions % 64);
    const bool isGc = std::strchr("CGcg", c) != nullptr && c != '\0';
    const bool isBase = std::strchr("ACGTacgt", c) != nullptr && c != '\0';
    if (isGc) bits.gc.back() |= bit;
    if (isBase) bits.bad.back() &= ~bit;
    ++bits.positions;
  }
  return bits;
}

TEST_P(WindowScannerKernel, CountsSequenceGivenAsBitsLikeTheSameText) {
  std::mt19937 rng(11);
  const int fragLens[] = {0, 1, 5, 63, 64, 65, 200, 5000, 40000};
  for (int round = 0; round < 36; ++round) {
    const int fragLen = fragLens[round % 9];
    const std::string text = randomGenome(rng, rng() % 200000);
    const BitStreams bits = toBits(text);
    GcHistogram histogram(fragLen);
    WindowScanner scanner(&histogram, kernel());
    scanner.startFile();
    // In pieces of whole words, some of them empty, the last one partial.
    std::uint64_t at = 0;
    while (at < bits.positions) {
      const std::uint64_t n =
          std::min<std::uint64_t>(64 * (rng() % 40), bits.positions - at);
      scanner.scanBits(bits.gc.data() + at / 64, bits.bad.data() + at / 64, n);
      at += n;
    }
    scanner.finishFile();
    SCOPED_TRACE("round " + std::to_string(round) + ", fragLen " +
                 std::to_string(fragLen));
    ASSERT_EQ(scanWith<ReferenceScanner>(fragLen, {text}), nonZero(histogram));
  }
}

TEST_P(WindowScannerKernel, ClassifiesSequenceTextIntoTheSameBits) {
  std::mt19937 rng(13);
  for (int round = 0; round < 60; ++round) {
    const std::string text =
        round % 2 ? randomGenome(rng, rng() % 100000) : randomFasta(rng, 40);
    const BitStreams want = toBits(text);
    BitStreams got;
    std::vector<std::uint64_t> gc, bad;
    bool atLineStart = true;
    std::size_t at = 0;
    while (at < text.size()) {
      if (atLineStart && text[at] == '>') {
        // The caller skips the header line.
        const std::size_t eol = text.find('\n', at);
        at = eol == std::string::npos ? text.size() : eol + 1;
        continue;
      }
      const std::size_t size =
          std::min<std::size_t>(1 + rng() % 300, text.size() - at);
      gc.assign(size / 64 + 1, 0x5555);
      bad.assign(size / 64 + 1, 0x5555);
      std::uint64_t positions = 0;
      const std::size_t used = kernel().classifyText(
          atLineStart, reinterpret_cast<const unsigned char*>(&text[at]), size,
          gc.data(), bad.data(), &positions);
      ASSERT_LE(used, size);
      // It stops before a header start, and nowhere else.
      if (used < size) {
        ASSERT_EQ('>', text[at + used]);
        ASSERT_TRUE(at + used == 0 || text[at + used - 1] == '\n');
        ASSERT_TRUE(atLineStart);
      }
      for (std::uint64_t i = 0; i < positions; ++i, ++got.positions) {
        if (got.positions % 64 == 0) {
          got.gc.push_back(0);
          got.bad.push_back(~std::uint64_t{0});
        }
        const std::uint64_t bit = std::uint64_t{1} << (got.positions % 64);
        if ((gc[i / 64] >> (i % 64)) & 1) got.gc.back() |= bit;
        if (!((bad[i / 64] >> (i % 64)) & 1)) got.bad.back() &= ~bit;
      }
      at += used;
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(want.positions, got.positions);
    ASSERT_EQ(want.gc, got.gc);
    ASSERT_EQ(want.bad, got.bad);
  }
}

TEST_P(WindowScannerKernel, ManyLengthsCountEachAsItsOwnScanDoes) {
  std::mt19937 rng(17);
  const std::vector<std::vector<int>> lengthSets = {
      {50, 100, 150, 200},
      {1, 0, 64, 63, 65, 2},
      {5000, 3},
      {128, 127, 129},
      {7},
      {0},
      {300, 1, 40000},
      {31, 32, 33, 95, 96, 97, 191, 192, 193}};
  for (int round = 0; round < 48; ++round) {
    const std::vector<int>& fragLens = lengthSets[round % lengthSets.size()];
    // Several files, some shorter than the lengths.
    std::vector<std::string> files;
    for (int f = 0; f < 1 + round % 3; ++f) {
      files.push_back(round % 4 == 0 ? randomFasta(rng, 60)
                                     : randomGenome(rng, rng() % 150000));
    }
    std::vector<GcHistogram> histograms;
    for (const int fragLen : fragLens) histograms.emplace_back(fragLen);
    std::vector<GcHistogram*> pointers;
    for (GcHistogram& h : histograms) pointers.push_back(&h);
    MultiScanner scanner(pointers, kernel());
    for (const std::string& text : files) {
      scanner.startFile();
      const BitStreams bits = toBits(text);
      // In pieces of whole words, some of them empty, the last one partial.
      for (std::uint64_t at = 0; at < bits.positions;) {
        const std::uint64_t n =
            std::min<std::uint64_t>(64 * (rng() % 40), bits.positions - at);
        scanner.scanBits(bits.gc.data() + at / 64, bits.bad.data() + at / 64,
                         n);
        at += n;
      }
    }
    scanner.finishFile();
    for (std::size_t l = 0; l < fragLens.size(); ++l) {
      SCOPED_TRACE("round " + std::to_string(round) + ", fragLen " +
                   std::to_string(fragLens[l]));
      ASSERT_EQ(scanWith<ReferenceScanner>(fragLens[l], files),
                nonZero(histograms[l]));
    }
  }
}

TEST_P(WindowScannerKernel, ManyLengthsCountAsTheirOwnScansPastTheLongSpan) {
  // Lengths up to a span judge the windows of several lengths from a byte
  // per position; a longer span from the bit streams alone. Both give each
  // length's own counts.
  std::mt19937 rng(29);
  const std::string text =
      randomGenome(rng, scan::MAX_SPAN_FOR_PREFIX_BYTES + 70000);
  const BitStreams bits = toBits(text);
  for (const std::uint64_t span :
       {scan::MAX_SPAN_FOR_PREFIX_BYTES, scan::MAX_SPAN_FOR_PREFIX_BYTES + 1}) {
    const int fragLens[] = {3, static_cast<int>(span)};
    std::vector<GcHistogram> histograms;
    for (const int fragLen : fragLens) histograms.emplace_back(fragLen);
    MultiScanner scanner({&histograms[0], &histograms[1]}, kernel());
    scanner.startFile();
    scanner.scanBits(bits.gc.data(), bits.bad.data(), bits.positions);
    scanner.finishFile();
    for (std::size_t l = 0; l < 2; ++l) {
      SCOPED_TRACE("span " + std::to_string(span) + ", fragLen " +
                   std::to_string(fragLens[l]));
      ASSERT_EQ(scanWith<ReferenceScanner>(fragLens[l], {text}),
                nonZero(histograms[l]));
    }
  }
}

// Positions [from, from + n) of `bits`, moved down to start a stream of
// their own.
BitStreams slice(const BitStreams& bits, std::uint64_t from, std::uint64_t n) {
  BitStreams part;
  part.positions = n;
  for (std::uint64_t at = 0; at < n; at += 64) {
    const std::uint64_t p = from + at;
    const unsigned off = p % 64;
    const std::size_t w = p / 64;
    auto word = [&](const std::vector<std::uint64_t>& v) {
      std::uint64_t x = v[w] >> off;
      if (off != 0 && w + 1 < v.size()) x |= v[w + 1] << (64 - off);
      return x;
    };
    part.gc.push_back(word(bits.gc));
    part.bad.push_back(word(bits.bad));
  }
  return part;
}

TEST_P(WindowScannerKernel, CountsBitsGivenInPiecesOfAnyLength) {
  // As a decoder hands out records of any length, one after another: each
  // piece starts anywhere in a word of the stream.
  std::mt19937 rng(12);
  const int fragLens[] = {0, 1, 5, 63, 64, 65, 200, 5000};
  for (int round = 0; round < 24; ++round) {
    const int fragLen = fragLens[round % 8];
    const std::string text = randomGenome(rng, rng() % 100000);
    const BitStreams bits = toBits(text);
    GcHistogram histogram(fragLen);
    WindowScanner scanner(&histogram, kernel());
    scanner.startFile();
    std::uint64_t at = 0;
    while (at < bits.positions) {
      const std::uint64_t longest = rng() % 3 == 0 ? 70 : 3000;
      const std::uint64_t n =
          std::min<std::uint64_t>(rng() % longest, bits.positions - at);
      const BitStreams part = slice(bits, at, n);
      scanner.scanBits(part.gc.data(), part.bad.data(), n);
      at += n;
    }
    scanner.finishFile();
    SCOPED_TRACE("round " + std::to_string(round) + ", fragLen " +
                 std::to_string(fragLen));
    ASSERT_EQ(scanWith<ReferenceScanner>(fragLen, {text}), nonZero(histogram));
  }
}

// The size of the blocks the tool hands the scanner from a plain file.
constexpr std::size_t kReadBlockBytes = 256 * 1024;

// Scans `text` in blocks of kReadBlockBytes, as the tool reads a file.
Counts scanInReadBlocks(int fragLen, const std::string& text,
                        const ScanKernel& kernel) {
  GcHistogram histogram(fragLen);
  WindowScanner scanner(&histogram, kernel);
  scanner.startFile();
  for (std::size_t at = 0; at < text.size(); at += kReadBlockBytes) {
    scanner.scanBlock(text.data() + at,
                      std::min(kReadBlockBytes, text.size() - at));
  }
  scanner.finishFile();
  return nonZero(histogram);
}

TEST_P(WindowScannerKernel, HandlesLinesLongerThanTheReadBlockWhole) {
  const std::size_t big = 3 * kReadBlockBytes + 17;
  // A header longer than a read block is skipped whole: its tail is not
  // sequence, whatever it holds.
  std::string longHeader = ">" + std::string(big, 'G') + "\nAG\n";
  EXPECT_EQ(Counts({{0, 1}}), scanInReadBlocks(1, longHeader, kernel()));

  // A sequence line longer than a read block, with '>' just where a block
  // starts: the '>' is an ordinary non-base and the line goes on.
  std::string longLine(big, 'A');
  longLine[kReadBlockBytes] = '>';
  longLine += "\n";
  const std::uint64_t windows = big - 4 - 4;  // all but the 4 holding '>'
  EXPECT_EQ(Counts({{0, windows}}), scanInReadBlocks(4, longLine, kernel()));
}

TEST_P(WindowScannerKernel, StartFileStartsEachFileAfresh) {
  GcHistogram histogram(2);
  WindowScanner scanner(&histogram, kernel());
  const std::string first = ">a\nACG";  // ends inside a sequence line
  const std::string second = "T\nCC\n";
  for (const std::string* text : {&first, &second}) {
    scanner.startFile();
    scanner.scanBlock(text->data(), text->size());
  }
  scanner.finishFile();
  // AC from the first file and TC from the second; a file's last window (CG,
  // CC) is not counted, and no window joins the two files (GT).
  EXPECT_EQ(Counts({{1, 2}}), nonZero(histogram));
}

}  // namespace
}  // namespace gcwindow
