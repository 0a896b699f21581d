/*
 * Tests the helpers of the SVG chart writer: mending bytes into valid UTF-8 and XML escaping, axis
 * tick steps and labels, text width from font advances, elision in the middle of a name, removal
 * of shared folders from series names, series line styles, fixed-decimal numbers, attribute lists,
 * the exact markup of each drawing call, wrapping of long titles, and the legend. Most tests are
 * tables of rows checked against exact expected strings, so any change to the output format shows
 * up as a string mismatch. drawn and headingOf capture what a chart writes through a MemoryStream.
 */
#include "views/SvgChart.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/InProcess.h"

namespace gcwindow {
namespace {

// The three UTF-8 bytes of U+FFFD, which validUtf8 puts in place of each ill-formed part.
const std::string kFffd = "\xef\xbf\xbd";

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(SvgChart, ValidUtf8ReplacesEachMaximalIllFormedPartWithOneFffd) {
  // A cut sequence becomes one FFFD for its whole valid prefix. Overlong forms, surrogates and
  // leads above the last code point give one FFFD per byte, because the byte after such a lead
  // already falls outside the range allowed. For example, after E0 the next byte must be A0 to BF,
  // so E0 80 80 becomes three. C0 and C1 controls and DEL each become one space, while U+00A0 is
  // kept.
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
  // Each row is checked both ways: the raw bytes must become the text, and the text must map to
  // itself, so running validUtf8 again on its own output changes nothing.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.text, validUtf8(row.bytes));
    EXPECT_EQ(row.text, validUtf8(row.text)) << "valid text stays as it is";
  }
}

TEST(SvgChart, EveryByteAloneAndEveryPairGiveValidUtf8) {
  // Checked by decoding: each result is well-formed UTF-8 without controls.
  const auto wellFormed = [](const std::string& text) {
    // The length of a sequence is taken from its first byte alone: below 0x80 one byte, below 0xE0
    // two, below 0xF0 three, otherwise four. The check refuses C0 controls, DEL, a continuation
    // byte or C0/C1 as a lead, leads above F4, a sequence running past the end, and a byte inside
    // a sequence that is not a continuation byte.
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
  // All 65536 two-byte inputs, so every lead byte is paired with every possible next byte,
  // including a sequence cut at the end.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const std::string bytes = {static_cast<char>(a), static_cast<char>(b)};
      ASSERT_TRUE(wellFormed(validUtf8(bytes))) << a << " " << b;
    }
  }
}

TEST(SvgChart, XmlEscapeWritesMarkupAsEntitiesAfterMendingTheBytes) {
  // Only &, <, > and the double quote are replaced; the single quote stays as it is.
  EXPECT_EQ("a&amp;b &lt;c&gt; &quot;d&quot; 'e'",
            xmlEscape("a&b <c> \"d\" 'e'"));
  // The byte \xff is mended to U+FFFD before escaping, so the entities surround the replacement.
  EXPECT_EQ("&lt;" + kFffd + "&gt;", xmlEscape("<\xff>"));
  // The input is escaped once more even when it already holds an entity, so its ampersand becomes
  // &amp; again.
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
  // The rows follow this rule: with 5 as the second argument, the step is the smallest value of 1,
  // 2 or 5 times a power of ten that is at least span/5 and at least `smallest`. For example,
  // 3940/5 = 788 gives 1000, 5000/5 = 1000 gives 1000, 5001/5 = 1000.2 gives 2000, and 3/5 = 0.6
  // is raised to the smallest step, 1.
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
  // The number of decimals follows the step: 0.005 gives three, 0.01 two, 0.2 one, so -0.0 is
  // written "0.0" with no sign. Large tops switch to M or G suffixes, while a top of 4000 keeps
  // whole digits with a thousands comma.
  for (const auto& row : rows) {
    EXPECT_EQ(row.label, tickLabel(row.value, row.step, row.top));
  }
}

TEST(SvgChart, TextWidthAddsTheFontsAdvances) {
  // DejaVu Sans: '0' is 1303/2048 of the font size, bold 1425/2048; 'i' 569.
  EXPECT_DOUBLE_EQ(1303, textWidth("0", 2048));
  // The third argument selects the bold advances.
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
  // The result must fit 150 and yet be wider than 150 minus one font size (13), so the cut leaves
  // less than about one character's width unused.
  EXPECT_GT(textWidth(elided, 13), 150 - 13) << "no more cut than needed";
  const std::size_t dots = elided.find("\u2026");
  ASSERT_NE(std::string::npos, dots);
  // The text before the ellipsis is the start of the name and the text after it is the end, so
  // only the middle is dropped.
  EXPECT_EQ(name.substr(0, dots), elided.substr(0, dots));
  // The ellipsis is one character of three UTF-8 bytes, so the tail starts three bytes after where
  // it was found.
  const std::string tail = elided.substr(dots + 3);
  EXPECT_EQ(name.substr(name.size() - tail.size()), tail);
  EXPECT_NE(std::string::npos, tail.find("chr1"));
  // Cuts fall between characters.
  const std::string wide = repeat("\xc3\xa9\xe4\xb8\xad", 40);
  const std::string cut = elideMiddle(wide, 100, 13);
  // validUtf8 leaves valid text unchanged, so this equality shows that no multi-byte character was
  // split.
  EXPECT_EQ(cut, validUtf8(cut));
  EXPECT_LE(textWidth(cut, 13), 100);
}

TEST(SvgChart, SharedFoldersAreDroppedAndFileNamesKept) {
  // The prefix that is dropped is made only of folders shared by every name. A bare root, or an
  // absolute path beside a relative one, shares nothing. A name that is itself a folder keeps
  // every name whole. Slashes in record names after the file name are kept.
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
  // All 24 colour and dash pairs must differ. The first six styles are solid and the rest dashed,
  // and the first PALETTE_COLOURS styles must together use PALETTE_COLOURS distinct colours.
  for (std::size_t i = 0; i < 24; ++i) {
    const LineStyle style = seriesStyle(i);
    EXPECT_TRUE(seen.insert({style.colour, style.dash}).second) << i;
    if (i < PALETTE_COLOURS) colours.insert(style.colour);
    EXPECT_EQ(i < 6, std::string(style.dash).empty()) << i;
  }
  EXPECT_EQ(PALETTE_COLOURS, colours.size());
}

TEST(SvgChart, WithDecimalsWritesExactlyThatManyDecimals) {
  const struct {
    double value;
    int decimals;
    const char* text;
  } rows[] = {
      {80, 2, "80.00"},     {80, 1, "80.0"},     {235.26, 1, "235.3"},
      {3.14159, 2, "3.14"}, {-0.25, 2, "-0.25"}, {7.6, 0, "8"},
  };
  // Values are rounded, not cut: 235.26 to one decimal is 235.3 and 7.6 to none is 8. Trailing
  // zeros are kept, as in 80.00.
  for (const auto& row : rows) {
    EXPECT_EQ(row.text, withDecimals(row.value, row.decimals))
        << row.value << " to " << row.decimals;
  }
}

TEST(SvgChart, AttributesAreWrittenInOrderWithTextEscapedAndNumbersFixed) {
  // The constructor's text is written first, exactly as given and without escaping. Each add then
  // appends a space, the name and a double-quoted value, and returns the object so that calls can
  // chain.
  SvgAttributes attributes(" stroke=\"none\"");
  attributes.add("class", "a<b>&\"c\"")
      .add("x", 12.347, 2)
      .add("y", 12.347, 1)
      .add("fill", "#0072b2");
  EXPECT_EQ(
      " stroke=\"none\" class=\"a&lt;b&gt;&amp;&quot;c&quot;\" x=\"12.35\" "
      "y=\"12.3\" fill=\"#0072b2\"",
      attributes.written());
  // Bytes that are not UTF-8 and control bytes become U+FFFD and spaces.
  EXPECT_EQ(" name=\"bad" + kFffd + " tab \"",
            SvgAttributes().add("name", "bad\xff\ttab\x01").written());
  // Attributes added from others follow in their order.
  EXPECT_EQ(" a=\"1\" b=\"2\" c=\"3\"",
            SvgAttributes()
                .add("a", "1")
                .add(SvgAttributes().add("b", "2").add("c", "3"))
                .written());
  // With no attributes, nothing is written, not even a space.
  EXPECT_EQ("", SvgAttributes().written());
}

// What `draw` writes on a chart of its own, without heading.
std::string drawn(const std::function<void(const SvgChart&)>& draw) {
  MemoryStream out;
  // The chart writes each mark to out.get() as it is called, so the text read afterwards holds
  // just the marks that draw made.
  const SvgChart chart(out.get(), 100, 100);
  draw(chart);
  return out.text();
}

TEST(SvgChart, EachMarkIsWrittenExactlyWithItsTextsEscaped) {
  // hostile mixes markup characters, a control byte and a byte that is not UTF-8. Every text and
  // title must come out as escaped: entities for the markup, a space for the control byte and
  // U+FFFD for the bad byte.
  const std::string hostile = "a<b> & \"c\"\x01\xff";
  const std::string escaped = "a&lt;b&gt; &amp; &quot;c&quot; " + kFffd;
  const SvgAttributes red = SvgAttributes().add("stroke", "red");
  const struct {
    const char* name;
    std::function<void(const SvgChart&)> draw;
    std::string svg;
  } rows[] = {
      {"TextWithAnchor",
       [&](const SvgChart& c) { c.text(1, 2.5, "end", hostile, red); },
       "<text x=\"1.00\" y=\"2.50\" text-anchor=\"end\" stroke=\"red\">" +
           escaped + "</text>\n"},
      {"TextWithoutAnchorInTenths",
       [&](const SvgChart& c) { c.text(1, 2.26, nullptr, "note", {}, 1); },
       "<text x=\"1.0\" y=\"2.3\">note</text>\n"},
      {"TextPlacedByItsAttributes",
       [&](const SvgChart& c) {
         // Only the given attributes place this text: no x, y or text-anchor is written.
         c.text(SvgAttributes().add("transform", "rotate(-90)"), hostile);
       },
       "<text transform=\"rotate(-90)\">" + escaped + "</text>\n"},
      {"Line", [&](const SvgChart& c) { c.line(0, 1, 2, 3.456, red, 1); },
       "<line x1=\"0.0\" y1=\"1.0\" x2=\"2.0\" y2=\"3.5\" stroke=\"red\"/>\n"},
      {"Element",
       [&](const SvgChart& c) {
         // x is added as a number with one decimal, while width is written as the string given.
         c.element("rect", SvgAttributes().add("x", 5, 1).add("width", "14"));
       },
       "<rect x=\"5.0\" width=\"14\"/>\n"},
      {"ElementWithTitle",
       [&](const SvgChart& c) { c.element("rect", red, hostile); },
       "<rect stroke=\"red\"><title>" + escaped + "</title></rect>\n"},
      {"NestedGroups",
       [&](const SvgChart& c) {
         c.group(SvgAttributes().add("class", "axes"));
         c.group();
         // Each endGroup closes the innermost open group, so the calls must pair with group.
         c.endGroup();
         c.endGroup();
       },
       "<g class=\"axes\">\n<g>\n</g>\n</g>\n"},
      {"SegmentsOnOneLine",
       [&](const SvgChart& c) {
         // A single g carries the shared attributes, and each line inside it carries only its
         // coordinates. The last argument selects one decimal.
         c.segments({{{0, 0}, {0, 10}}, {{0, 10}, {20, 10}}}, red, 1);
       },
       "<g stroke=\"red\"><line x1=\"0.0\" y1=\"0.0\" x2=\"0.0\" "
       "y2=\"10.0\"/><line x1=\"0.0\" y1=\"10.0\" x2=\"20.0\" "
       "y2=\"10.0\"/></g>\n"},
      {"Polyline",
       [&](const SvgChart& c) {
         // Points are written as x,y pairs separated by spaces, with two decimals unless a decimal
         // count is passed.
         c.polyline({{1, 2}, {3, 4.5}, {5.25, 6}}, red);
       },
       "<polyline stroke=\"red\" points=\"1.00,2.00 3.00,4.50 "
       "5.25,6.00\"/>\n"},
      {"PolylineWithTitle",
       [&](const SvgChart& c) {
         c.polyline({{1, 2}, {3, 4}}, red, hostile, 1);
       },
       "<polyline stroke=\"red\" points=\"1.0,2.0 3.0,4.0\"><title>" + escaped +
           "</title></polyline>\n"},
      {"PolylineWithAnEmptyTitleKeepsIt",
       [&](const SvgChart& c) {
         // An empty title still writes an empty title element.
         c.polyline({{1, 2}}, {}, "");
       },
       "<polyline points=\"1.00,2.00\"><title></title></polyline>\n"},
      {"Band",
       [&](const SvgChart& c) {
         // The path runs forward along the first list and then backward along the second, closing
         // with Z: M0 1 L2 3 from the first, then L2 7 L0 5 from the second.
         c.band({{0, 1}, {2, 3}}, {{0, 5}, {2, 7}}, red, 1);
       },
       "<path stroke=\"red\" d=\"M0.0 1.0 L2.0 3.0 L2.0 7.0 L0.0 5.0 "
       "Z\"/>\n"},
      {"BandOfOnePoint",
       [&](const SvgChart& c) {
         // A single point on each side gives a path of just two points, still closed with Z.
         c.band({{1, 2}}, {{1, 4}}, {});
       },
       "<path d=\"M1.00 2.00 L1.00 4.00 Z\"/>\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.svg, drawn(row.draw));
  }
}

// The heading of a chart `width` wide: each line's font size and text.
std::vector<std::pair<std::string, std::string>> headingOf(
    const std::string& title, double width, double* below) {
  MemoryStream out;
  SvgChart chart(out.get(), width, 480);
  *below = chart.begin(title, "subtitle");
  chart.end();
  const std::string svg = out.text();
  // Captures the font size and the text of every bold text element, and counts them as the
  // heading's lines.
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
  // In these rows no title takes more than two lines. One long word is elided on a single line,
  // and a title too long for two lines still stays at two.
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
    // below grows by TITLE_LINE for each line after the first: 0 for one line, TITLE_LINE for two.
    EXPECT_EQ(SvgChart::TITLE_LINE * static_cast<double>(row.lines - 1), below);
    for (const auto& line : lines) {
      // Each line, measured in bold at its own font size, must fit within the 800-pixel width less
      // 32.
      EXPECT_LE(textWidth(line.second, std::stod(line.first), true), 800 - 32)
          << line.second;
    }
  }
}

TEST(SvgChart, LegendDrawsEachStyleAndFitsItsNames) {
  std::vector<LegendEntry> entries;
  for (std::size_t i = 0; i < 8; ++i) {
    // Entry 3 gets a 200-character tail so that its name must be elided, and entry 5 gets a note
    // that is shown after its name.
    entries.push_back({"/data/run/sample_" + std::to_string(i) + ".fa " +
                           repeat("x", i == 3 ? 200 : 1),
                       i == 5 ? " (no fragments)" : "", seriesStyle(i)});
  }
  MemoryStream out;
  SvgChart chart(out.get(), 960, 480);
  chart.legend(entries, 600, 100, 200);
  const std::string svg = out.text();
  // The shared /data/run/ folders are dropped from the names as shown.
  EXPECT_NE(std::string::npos, svg.find(">sample_0.fa x</text>"));
  EXPECT_NE(std::string::npos,
            svg.find(">sample_5.fa x (no fragments)</text>"));
  EXPECT_NE(std::string::npos, svg.find("stroke-dasharray=\"7 4\""));
  const std::regex kName(">(sample_3[^<]*)</text>");
  std::smatch name;
  ASSERT_TRUE(std::regex_search(svg, name, kName));
  // The elided name must fit the 200 passed to legend, measured at size 13.
  EXPECT_LE(textWidth(name[1], 13), 200);
  EXPECT_NE(std::string::npos, name[1].str().find("\u2026"));
  // legendWidth with the same width of 200 must not exceed that width plus 30.
  EXPECT_LE(SvgChart::legendWidth(entries, 200), 24 + 6 + 200);
}

}  // namespace
}  // namespace gcwindow
