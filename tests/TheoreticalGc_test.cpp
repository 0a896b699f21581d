// The theoretical GC curve: 101 percentages that add up to 100, checked
// against a naive recount of the windows of FASTA text in which each
// window's percent is found by exact comparison, not by the curve's formula.
#include "views/TheoreticalGc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "survey/Survey.h"
#include "tests/InProcess.h"

namespace gcwindow {
namespace {

// MemoryStream collects what writeTheoreticalGc writes, and text() returns it.
std::string curveOf(const GcHistogram& histogram, const std::string& name) {
  MemoryStream out;
  writeTheoreticalGc(out.get(), histogram, name);
  return out.text();
}

// The curve's header name and its 101 values, after checking that the P
// column runs from 0 to 100 and each value has three decimals.
struct Curve {
  std::string name;
  std::vector<double> values;
};

Curve parseCurve(const std::string& text) {
  std::istringstream in(text);
  Curve curve;
  std::string line;
  std::getline(in, line);
  const std::string header = THEORETICAL_GC_HEADER;
  EXPECT_EQ(header, line.substr(0, header.size()));
  curve.name = line.substr(header.size());
  for (int p = 0; std::getline(in, line); ++p) {
    const std::size_t tab = line.find('\t');
    // Row p must start with p and a tab, in order from 0.
    EXPECT_EQ(std::to_string(p), line.substr(0, tab));
    const std::string value = line.substr(tab + 1);
    // Exactly three digits must follow the decimal point.
    EXPECT_EQ(3u, value.size() - value.find('.') - 1) << value;
    curve.values.push_back(std::stod(value));
  }
  EXPECT_EQ(101u, curve.values.size());
  return curve;
}

TEST(TheoreticalGc, RoundsTheExactFractionHalfUp) {
  struct Row {
    std::uint64_t gc;
    int fragLen;
    int percent;
  };
  // Ties round up: 1/8 is 12.5% and gives 13, 1/200 is 0.5% and gives 1, 199/200 is 99.5% and
  // gives 100. Just under a half rounds down: 1/201 is about 0.4975% and gives 0.
  const Row rows[] = {
      {0, 1, 0},       {1, 1, 100},
      {1, 2, 50},      {1, 3, 33},
      {2, 3, 67},      {1, 8, 13},       // 12.5%
      {3, 8, 38},                        // 37.5%
      {1, 200, 1},                       // 0.5%
      {1, 201, 0},     {199, 200, 100},  // 99.5%
      {1, 400, 0},     {INT_MAX, INT_MAX, 100},
      {1, INT_MAX, 0}, {INT_MAX / 2, INT_MAX, 50},
      {29, 58, 50},    {27, 29, 93},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.gc) + "/" + std::to_string(row.fragLen));
    EXPECT_EQ(row.percent, gcPercent(row.gc, row.fragLen));
  }
}

// The percent of the fraction gc / fragLen, found as the P with
// (P - 1/2) / 100 <= gc / fragLen < (P + 1/2) / 100.
int percentByComparison(std::uint64_t gc, std::uint64_t fragLen) {
  for (std::uint64_t p = 0; p <= 100; ++p) {
    // (P - 1/2)/100 <= gc/fragLen is multiplied out to integers, so there is no rounding. For gc 1
    // and fragLen 8, P = 12 fails the high test (200 < 200), while P = 13 passes both (208 >= 208,
    // 200 < 216).
    const bool atLeastLow = 200 * gc + fragLen >= 2 * p * fragLen;
    const bool belowHigh = 200 * gc < (2 * p + 1) * fragLen;
    if (atLeastLow && belowHigh) return static_cast<int>(p);
  }
  // Reached only when gc exceeds fragLen, which recount never passes.
  return -1;
}

// For every window of `fragLen` sequence characters of the FASTA `text`
// that holds only ACGT (either case) and is followed by another character,
// one more fragment at its percent.
std::vector<std::uint64_t> recount(const std::string& text, int fragLen) {
  std::string sequence;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // All non-header lines are joined into one sequence, so windows run across line and record
    // boundaries.
    if (line.empty() || line[0] != '>') sequence += line;
  }
  std::vector<std::uint64_t> perPercent(101, 0);
  const std::size_t length = static_cast<std::size_t>(fragLen);
  // The strict < demands one character after the window: for a sequence of 4 with fragLen 3, only
  // start 0 counts.
  for (std::size_t start = 0; start + length < sequence.size(); ++start) {
    std::uint64_t gc = 0;
    bool fragment = true;
    for (std::size_t i = start; i < start + length && fragment; ++i) {
      const char c = sequence[i];
      fragment = std::string("ACGTacgt").find(c) != std::string::npos;
      gc += std::string("CGcg").find(c) != std::string::npos;
    }
    // A window holding N or any other character counts nowhere.
    if (fragment) ++perPercent[percentByComparison(gc, length)];
  }
  return perPercent;
}

TEST(TheoreticalGc, MatchesARecountOfTheWindowsAndAddsUpTo100) {
  std::mt19937 random(20240613);
  std::string text;
  for (int record = 0; record < 3; ++record) {
    text += ">record " + std::to_string(record) + "\n";
    // Stretches of different GC richness, so that many percents are used.
    for (int stretch = 0; stretch < 40; ++stretch) {
      const unsigned richness = random() % 101;
      for (int i = 0; i < 300; ++i) {
        const bool gc = random() % 100 < richness;
        // An index of 2 or 3 gives G or C, 0 or 1 gives A or T, so richness sets the GC share of
        // each 300-base stretch.
        const char base = "ATGC"[(gc ? 2 : 0) + random() % 2];
        // Adding 32 lower-cases an ASCII letter, about one base in five.
        text += random() % 5 == 0 ? static_cast<char>(base + 32) : base;
        if (random() % 997 == 0) text += 'N';
        // A line feed follows every 61st base, so lines run across stretches.
        if (i % 61 == 60) text += '\n';
      }
    }
    text += "\n";
  }
  for (const int fragLen : {1, 3, 8, 37, 100, 200, 333}) {
    SCOPED_TRACE("fragment length " + std::to_string(fragLen));
    const GcHistogram histogram = surveyText(text.data(), text.size(), fragLen);
    const Curve curve = parseCurve(curveOf(histogram, "test genome"));
    EXPECT_EQ("test genome", curve.name);
    const std::vector<std::uint64_t> expected = recount(text, fragLen);
    std::uint64_t total = 0;
    int percentsUsed = 0;
    for (std::uint64_t n : expected) {
      total += n;
      percentsUsed += n > 0;
    }
    ASSERT_GT(total, 0u);
    // Only long windows must spread over more than 50 percents; a length of 1, for one, gives only
    // 0 and 100.
    if (fragLen >= 100) {
      EXPECT_GT(percentsUsed, 50);
    }
    double sum = 0;
    for (std::size_t p = 0; p < curve.values.size(); ++p) {
      const double exact =
          100.0 * static_cast<double>(expected[p]) / static_cast<double>(total);
      // Rounding to three decimals moves a value by at most half a thousandth; 1e-9 allows for
      // double error.
      EXPECT_NEAR(exact, curve.values[p], 0.0005 + 1e-9) << p << "%";
      sum += curve.values[p];
    }
    // The rounding of 101 values can add up to 101 times half a thousandth.
    EXPECT_NEAR(100.0, sum, 101 * 0.0005);
  }
}

TEST(TheoreticalGc, RoundsEachValueToThousandthsHalfUp) {
  GcHistogram histogram(1);
  // With fragment length 1 the total is 200000, so 1/200000 is exactly 0.0005% and rounds up to
  // 0.001, while 199999/200000 at index 1 is 99.9995% and rounds up to 100.000.
  histogram.counts()[0] = 1;  // 0.0005% exactly
  histogram.counts()[1] = 199999;
  const std::string text = curveOf(histogram, "x");
  EXPECT_NE(std::string::npos, text.find("\n0\t0.001\n1\t0.000\n"));
  EXPECT_NE(std::string::npos, text.find("\n100\t100.000\n"));
  const Curve curve = parseCurve(curveOf(histogram, "x"));
  EXPECT_EQ(0.001, curve.values[0]);
  EXPECT_EQ(100.0, curve.values[100]);  // 99.9995%
  for (int p = 1; p < 100; ++p) EXPECT_EQ(0.0, curve.values[p]);
}

TEST(TheoreticalGc, HugeCountsShareOutExactly) {
  GcHistogram histogram(4);
  // Index k of a length-4 histogram holds windows with k GC, so indices 1, 3 and 4 are 25%, 75%
  // and 100%. The three counts sum past 64 bits, yet each share must come out as 1/3.
  histogram.counts()[1] = UINT64_MAX;  // 25%
  histogram.counts()[3] = UINT64_MAX;  // 75%
  histogram.counts()[4] = UINT64_MAX;  // 100%
  const Curve curve = parseCurve(curveOf(histogram, "big"));
  EXPECT_EQ(33.333, curve.values[25]);
  EXPECT_EQ(33.333, curve.values[75]);
  EXPECT_EQ(33.333, curve.values[100]);
}

TEST(TheoreticalGc, WithoutGcFractionsEveryValueIsZero) {
  // Length zero allows no GC fraction even with a nonzero count; noFragments has a total of zero.
  // Both must give 0.000 everywhere.
  GcHistogram lengthZero(0);
  lengthZero.counts()[0] = 12;
  GcHistogram noFragments(50);
  for (const GcHistogram* histogram : {&lengthZero, &noFragments}) {
    const std::string text = curveOf(*histogram, "none");
    EXPECT_EQ(0u, text.find(std::string(THEORETICAL_GC_HEADER) +
                            "none\n0\t0.000\n1\t0.000\n"));
    const Curve curve = parseCurve(text);
    for (double v : curve.values) EXPECT_EQ(0.0, v);
  }
}

TEST(TheoreticalGc, ANameStaysOnTheFirstLine) {
  GcHistogram histogram(2);
  histogram.counts()[1] = 4;
  // The line feed, the tab and the ESC in the name each become a space in the header.
  const std::string text = curveOf(histogram, "chr1\n0\t99.000\x1b[31m");
  EXPECT_EQ(0u, text.find(std::string(THEORETICAL_GC_HEADER) +
                          "chr1 0 99.000 [31m\n0\t0.000\n"));
  // One header line plus 101 value lines: the name added no line of its own.
  EXPECT_EQ(102u, static_cast<std::size_t>(
                      std::count(text.begin(), text.end(), '\n')));
}

}  // namespace
}  // namespace gcwindow
