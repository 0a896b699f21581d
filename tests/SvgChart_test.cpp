#include "views/SvgChart.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/InProcess.h"

namespace gcwindow {
namespace {

const std::string kFffd = "\xef\xbf\xbd";

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(SvgChart, ValidUtf8ReplacesEachMaximalIllFormedPartWithOneFffd) {
  const struct {
    const char* name;
    std::string bytes;
    std::string text;
  } rows[] = {
      {"AsciiStays", "chr1_random", "chr1_random"},
      {"LettersBeyondAsciiStay", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"ByteFF",
       "a\xff"
       "b",
       "a" + kFffd + "b"},
      {"StrayContinuationByte", "\x80", kFffd},
      {"TwoStrayContinuationBytes", "\x80\xbf", kFffd + kFffd},
      {"CutTwoByteSequenceAtTheEnd", "x\xc3", "x" + kFffd},
      {"CutThreeByteSequenceIsOneFffd", "\xe2\x82", kFffd},
      {"CutSequenceThenAscii", "\xe2\x82z", kFffd + "z"},
      {"CutSequenceThenANewOne", "\xe2\x82\xc3\xa9", kFffd + "\xc3\xa9"},
      {"OverlongSlash", "\xc0\xaf", kFffd + kFffd},
      {"OverlongThreeBytes", "\xe0\x80\x80", repeat(kFffd, 3)},
      {"Surrogate", "\xed\xa0\x80", repeat(kFffd, 3)},
      {"AboveTheLastCodePoint", "\xf4\x90\x80\x80", repeat(kFffd, 4)},
      {"LeadBytesF5AndAbove", "\xf5\xf8\xfe", repeat(kFffd, 3)},
      {"NonCharactersXmlRefuses", "\xef\xbf\xbe\xef\xbf\xbf", kFffd + kFffd},
      {"ControlBytesBecomeSpaces",
       "a\tb\nc\rd\x01"
       "e\x1f\x7f",
       "a b c d e  "},
      {"C1ControlsBecomeSpaces", "\xc2\x80\xc2\x9f\xc2\xa0", "  \xc2\xa0"},
      // The example of the Unicode Standard's chapter 3 (U+FFFD substitution
      // of maximal subparts).
      {"UnicodeStandardExample",
       "\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64",
       "a" + kFffd + kFffd + kFffd + "b" + kFffd + "c" + kFffd + kFffd + "d"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.text, validUtf8(row.bytes));
    EXPECT_EQ(row.text, validUtf8(row.text)) << "valid text stays as it is";
  }
}

TEST(SvgChart, EveryByteAloneAndEveryPairGiveValidUtf8) {
  // Checked by decoding: each result is well-formed UTF-8 without controls.
  const auto wellFormed = [](const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
      const unsigned char b = static_cast<unsigned char>(text[i]);
      std::size_t length = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
      if (b < 0x20 || b == 0x7f || (b >= 0x80 && b < 0xc2) || b > 0xf4 ||
          i + length > text.size()) {
        return false;
      }
      for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) {
          return false;
        }
      }
      i += length;
    }
    return true;
  };
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const std::string bytes = {static_cast<char>(a), static_cast<char>(b)};
      ASSERT_TRUE(wellFormed(validUtf8(bytes))) << a << " " << b;
    }
  }
}

TEST(SvgChart, XmlEscapeWritesMarkupAsEntitiesAfterMendingTheBytes) {
  EXPECT_EQ("a&amp;b &lt;c&gt; &quot;d&quot; 'e'",
            xmlEscape("a&b <c> \"d\" 'e'"));
  EXPECT_EQ("&lt;" + kFffd + "&gt;", xmlEscape("<\xff>"));
  EXPECT_EQ("&amp;amp;", xmlEscape("&amp;"));
}

TEST(SvgChart, TickStepsAreOneTwoOrFiveTimesAPowerOfTen) {
  const struct {
    double span;
    double smallest;
    double step;
  } rows[] = {
      {1, 1, 1},       {3, 1, 1},         {3940, 1, 1000}, {5000, 1, 1000},
      {5001, 1, 2000}, {48000, 1, 10000}, {0.05, 0, 0.01}, {0.1, 0, 0.02},
      {0.25, 0, 0.05}, {0.6, 0, 0.2},     {1, 0, 0.2},     {0.07, 0, 0.02},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.span);
    EXPECT_DOUBLE_EQ(row.step, tickStep(row.span, 5, row.smallest));
  }
}

TEST(SvgChart, TickLabelsReadAsNumbersOfTheirAxis) {
  const struct {
    double value, step, top;
    const char* label;
  } rows[] = {
      {0, 1000, 4000, "0"},          {3000, 1000, 4000, "3,000"},
      {0, 500000, 2.5e6, "0"},       {1.5e6, 500000, 2.5e6, "1.5M"},
      {3e9, 1e9, 4e9, "3G"},         {0.04, 0.01, 0.05, "0.04"},
      {0.5, 0.1, 1, "0.5"},          {-0.0, 0.2, 1, "0.0"},
      {0.035, 0.005, 0.04, "0.035"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.label, tickLabel(row.value, row.step, row.top));
  }
}

TEST(SvgChart, TextWidthAddsTheFontsAdvances) {
  // DejaVu Sans: '0' is 1303/2048 of the font size, bold 1425/2048; 'i' 569.
  EXPECT_DOUBLE_EQ(1303, textWidth("0", 2048));
  EXPECT_DOUBLE_EQ(1425, textWidth("0", 2048, true));
  EXPECT_DOUBLE_EQ(3 * 569, textWidth("iii", 2048));
  EXPECT_DOUBLE_EQ(0, textWidth("", 13));
  // A letter beyond ASCII is counted once, not once per byte, and wide.
  EXPECT_DOUBLE_EQ(2100, textWidth("\xe4\xb8\xad", 2048));
}

TEST(SvgChart, ElideMiddleKeepsBothEndsAndFits) {
  EXPECT_EQ("short", elideMiddle("short", 100, 13));
  const std::string name = "GCF_000001405.40_GRCh38.p14_genomic.fna.gz chr1";
  const std::string elided = elideMiddle(name, 150, 13);
  EXPECT_LE(textWidth(elided, 13), 150);
  EXPECT_GT(textWidth(elided, 13), 150 - 13) << "no more cut than needed";
  const std::size_t dots = elided.find("\u2026");
  ASSERT_NE(std::string::npos, dots);
  EXPECT_EQ(name.substr(0, dots), elided.substr(0, dots));
  const std::string tail = elided.substr(dots + 3);
  EXPECT_EQ(name.substr(name.size() - tail.size()), tail);
  EXPECT_NE(std::string::npos, tail.find("chr1"));
  // Cuts fall between characters.
  const std::string wide = repeat("\xc3\xa9\xe4\xb8\xad", 40);
  const std::string cut = elideMiddle(wide, 100, 13);
  EXPECT_EQ(cut, validUtf8(cut));
  EXPECT_LE(textWidth(cut, 13), 100);
}

TEST(SvgChart, SharedFoldersAreDroppedAndFileNamesKept) {
  const struct {
    const char* name;
    std::vector<std::string> names;
    std::vector<std::string> shown;
  } rows[] = {
      {"AbsolutePaths",
       {"/tmp/x/data/g1.fa", "/tmp/x/data/g2.fa", "/tmp/x/data/sub/g3.fa"},
       {"g1.fa", "g2.fa", "sub/g3.fa"}},
      {"FileNamesThatShareAStartStayWhole",
       {"/d/genome1.fa", "/d/genome2.fa"},
       {"genome1.fa", "genome2.fa"}},
      {"OneFileWithRecords",
       {"/a/b/g.fa chr1", "/a/b/g.fa chr2"},
       {"g.fa chr1", "g.fa chr2"}},
      {"RecordsWithSlashesKeepTheirs",
       {"/a/g.fa seq/1", "/a/g.fa seq/2"},
       {"g.fa seq/1", "g.fa seq/2"}},
      {"LengthsAfterAComma",
       {"/a/b/g.fa, length 50", "/a/b/g.fa, length 100"},
       {"g.fa, length 50", "g.fa, length 100"}},
      {"OneSeries", {"/very/long/path/g.fa"}, {"g.fa"}},
      {"RelativeWithDot", {"./in/a.fa", "./in/b.fa"}, {"a.fa", "b.fa"}},
      {"BareRecordNamesStay", {"seq/1", "seq/2"}, {"seq/1", "seq/2"}},
      {"PathsSharingOnlyTheRoot",
       {"/a/x.fa", "/b/y.fa"},
       {"/a/x.fa", "/b/y.fa"}},
      {"NothingShared", {"/a/x.fa", "b/y.fa"}, {"/a/x.fa", "b/y.fa"}},
      {"AFolderAloneIsKept", {"/a/b/", "/a/b/c.fa"}, {"/a/b/", "/a/b/c.fa"}},
      {"Lengths", {"length 50", "length 100"}, {"length 50", "length 100"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.shown, withoutSharedFolders(row.names));
  }
}

TEST(SvgChart, SeriesStylesDifferForTwentyFourLines) {
  std::set<std::pair<std::string, std::string>> seen;
  std::set<std::string> colours;
  for (std::size_t i = 0; i < 24; ++i) {
    const LineStyle style = seriesStyle(i);
    EXPECT_TRUE(seen.insert({style.colour, style.dash}).second) << i;
    if (i < PALETTE_COLOURS) colours.insert(style.colour);
    EXPECT_EQ(i < 6, std::string(style.dash).empty()) << i;
  }
  EXPECT_EQ(PALETTE_COLOURS, colours.size());
}

// The heading of a chart `width` wide: each line's font size and text.
std::vector<std::pair<std::string, std::string>> headingOf(
    const std::string& title, double width, double* below) {
  MemoryStream out;
  SvgChart chart(out.get(), width, 480);
  *below = chart.begin(title, "subtitle");
  chart.end();
  const std::string svg = out.text();
  static const std::regex kLine(
      "font-size=\"([0-9]+)\" font-weight=\"bold\">([^<]*)</text>");
  std::vector<std::pair<std::string, std::string>> lines;
  for (std::sregex_iterator it(svg.begin(), svg.end(), kLine), end; it != end;
       ++it) {
    lines.push_back({(*it)[1], (*it)[2]});
  }
  EXPECT_NE(std::string::npos,
            svg.find("<title>" + xmlEscape(title) + "</title>"))
      << "the whole title stays in the document";
  return lines;
}

TEST(SvgChart, ShortTitlesKeepOneLineOfEighteenPixels) {
  double below = -1;
  const auto lines =
      headingOf("GC content of fragments of length 50", 800, &below);
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("18", lines[0].first);
  EXPECT_EQ("GC content of fragments of length 50", lines[0].second);
  EXPECT_EQ(0, below);
}

TEST(SvgChart, LongTitlesWrapOrShrinkIntoTheCanvas) {
  const std::string path =
      "/tmp/some/rather/long/folder/names/for/the/genomes/assembly.fa";
  const struct {
    const char* name;
    std::string title;
    std::size_t lines;
  } rows[] = {
      {"Wrapped",
       "GC content of fragments of lengths 50, 100, 150, 300, 1000 in " + path,
       2},
      {"WrappedAtSlashes", "GC content in " + repeat("/folder", 18) + "/g.fa",
       2},
      {"OneLongWordIsElided", repeat("x", 400), 1},
      {"MuchTooLongForTwoLines", repeat("word ", 120), 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    double below = -1;
    const auto lines = headingOf(row.title, 800, &below);
    ASSERT_EQ(row.lines, lines.size());
    EXPECT_EQ(SvgChart::TITLE_LINE * static_cast<double>(row.lines - 1), below);
    for (const auto& line : lines) {
      EXPECT_LE(textWidth(line.second, std::stod(line.first), true), 800 - 32)
          << line.second;
    }
  }
}

TEST(SvgChart, LegendDrawsEachStyleAndFitsItsNames) {
  std::vector<LegendEntry> entries;
  for (std::size_t i = 0; i < 8; ++i) {
    entries.push_back({"/data/run/sample_" + std::to_string(i) + ".fa " +
                           repeat("x", i == 3 ? 200 : 1),
                       i == 5 ? " (no fragments)" : "", seriesStyle(i)});
  }
  MemoryStream out;
  SvgChart chart(out.get(), 960, 480);
  chart.legend(entries, 600, 100, 200);
  const std::string svg = out.text();
  EXPECT_NE(std::string::npos, svg.find(">sample_0.fa x</text>"));
  EXPECT_NE(std::string::npos,
            svg.find(">sample_5.fa x (no fragments)</text>"));
  EXPECT_NE(std::string::npos, svg.find("stroke-dasharray=\"7 4\""));
  const std::regex kName(">(sample_3[^<]*)</text>");
  std::smatch name;
  ASSERT_TRUE(std::regex_search(svg, name, kName));
  EXPECT_LE(textWidth(name[1], 13), 200);
  EXPECT_NE(std::string::npos, name[1].str().find("\u2026"));
  EXPECT_LE(SvgChart::legendWidth(entries, 200), 24 + 6 + 200);
}

}  // namespace
}  // namespace gcwindow
