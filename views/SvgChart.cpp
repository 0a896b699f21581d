/*
 * Supplies the SVG pieces the charts share. validUtf8 and xmlEscape clean and escape text, the
 * tick and label helpers format numbers, and width estimates come from per-character advance
 * tables. It fits titles, subtitles and legend names into given widths. SvgChart prints each
 * element straight to its FILE. A chart calls begin first, which writes the prolog, the opening
 * <svg>, the <title> and <desc>, the background and the heading. It then writes groups and marks,
 * and end closes the <svg>. SvgAttributes gathers attribute text that is already escaped or
 * formatted, and widths here are estimates from the tables, not a renderer's measurement.
 */
#include "views/SvgChart.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "io/Utf8.h"

namespace gcwindow {
namespace {

const char* const kFont = "DejaVu Sans, Helvetica, Arial, sans-serif";
const char* const kTextColour = "#333333";
const char* const kReplacement = "\xef\xbf\xbd";  // U+FFFD

// The heading: the baseline of the first title line, of a one-line
// subtitle under it, and the side margins the title keeps.
constexpr double TITLE_TOP = 30;
constexpr double SUBTITLE_TOP = 54;
constexpr double SUBTITLE_SIZE = 13;
constexpr double HEADING_MARGIN = 16;
constexpr double LEGEND_ROW = 22;
constexpr double LEGEND_SWATCH = 24;
constexpr double LEGEND_TEXT_GAP = 6;
constexpr double LEGEND_SIZE = 13;

// Advance widths of DejaVu Sans and DejaVu Sans Bold for ' ' to '~', in
// units of 1/2048 of the font size.
constexpr double EM_UNITS = 2048;
// Ninety-five entries, one per printable ASCII character, indexed in charUnits by code minus 0x20.
const short kRegularWidths[95] = {
    651,  821,  942,  1716, 1303, 1946, 1597, 563,  799,  799,  1024, 1716,
    651,  739,  651,  690,  1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303,
    1303, 1303, 690,  690,  1716, 1716, 1716, 1087, 2048, 1401, 1405, 1430,
    1577, 1294, 1178, 1587, 1540, 604,  604,  1343, 1141, 1767, 1532, 1612,
    1235, 1612, 1423, 1300, 1251, 1499, 1401, 2025, 1403, 1251, 1403, 799,
    690,  799,  1716, 1024, 1024, 1255, 1300, 1126, 1300, 1260, 721,  1300,
    1298, 569,  569,  1186, 569,  1995, 1298, 1253, 1300, 1300, 842,  1067,
    803,  1298, 1212, 1675, 1212, 1212, 1075, 1303, 690,  1303, 1716};
const short kBoldWidths[95] = {
    713,  934,  1067, 1716, 1425, 2052, 1786, 627,  936,  936,  1071, 1716,
    778,  850,  778,  748,  1425, 1425, 1425, 1425, 1425, 1425, 1425, 1425,
    1425, 1425, 819,  819,  1716, 1716, 1716, 1188, 2048, 1585, 1561, 1503,
    1700, 1399, 1399, 1681, 1714, 762,  762,  1587, 1305, 2038, 1714, 1741,
    1501, 1741, 1577, 1475, 1397, 1663, 1585, 2259, 1579, 1483, 1485, 936,
    748,  936,  1716, 1024, 1024, 1382, 1466, 1214, 1466, 1389, 891,  1466,
    1458, 702,  702,  1362, 702,  2134, 1458, 1407, 1466, 1466, 1010, 1219,
    979,  1458, 1335, 1892, 1321, 1335, 1192, 1458, 748,  1458, 1716};

// The width of one character, in units of 1/2048 of the font size. Letters
// beyond ASCII take that of U+FFFD, wider than most, so that an estimate
// errs towards room to spare.
double charUnits(std::uint32_t c, bool bold) {
  // The tables cover 0x20 through 0x7e only, so the range check keeps the index inside their 95
  // entries.
  if (c >= 0x20 && c < 0x7f) {
    return (bold ? kBoldWidths : kRegularWidths)[c - 0x20];
  }
  switch (c) {
    case 0xb7:  // middle dot
      return bold ? 778 : 651;
    case 0x2013:  // en dash
      return 1024;
    case 0x2026:  // ellipsis
      return 2048;
    default:
      return bold ? 2280 : 2100;
  }
}

// The characters of valid UTF-8 text: each one's first byte and its code
// point.
struct Char {
  std::size_t at;
  std::uint32_t code;
};

std::vector<Char> charsOf(const std::string& text) {
  std::vector<Char> chars;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    // The first byte gives the length: below 0x80 one byte, below 0xe0 two, below 0xf0 three,
    // otherwise four. Each continuation byte adds six bits, so 0xc3 0xa9 gives (0x03 << 6) | 0x29
    // = 0xe9. A sequence cut short by the end of the text keeps only the bits it read.
    const int extra = b < 0x80 ? 0 : b < 0xe0 ? 1 : b < 0xf0 ? 2 : 3;
    std::uint32_t code = extra == 0   ? b
                         : extra == 1 ? b & 0x1fu
                         : extra == 2 ? b & 0x0fu
                                      : b & 0x07u;
    for (int k = 1; k <= extra && i + k < text.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3fu);
    }
    chars.push_back({i, code});
    i += static_cast<std::size_t>(extra) + 1;
  }
  return chars;
}

// Where `text` may be broken between lines: after a space (which the break
// drops) or after a '/' or a ','. Gives the byte offsets just past each.
std::vector<std::size_t> breaksOf(const std::string& text) {
  std::vector<std::size_t> breaks;
  // A break character in the last byte is not a break, so a break never leaves an empty tail.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == ' ' || text[i] == '/' || text[i] == ',') {
      breaks.push_back(i + 1);
    }
  }
  return breaks;
}

std::string trimmed(const std::string& text) {
  // Only spaces are trimmed; text of spaces alone becomes "".
  const std::size_t from = text.find_first_not_of(' ');
  if (from == std::string::npos) return "";
  return text.substr(from, text.find_last_not_of(' ') - from + 1);
}

// `text` in at most `lines` lines each at most `width` wide at `size`, bold,
// broken as breaksOf allows; empty when it does not fit.
std::vector<std::string> wrapped(const std::string& text, std::size_t lines,
                                 double width, double size) {
  // Greedy: each line takes the longest prefix, ended at a break, that fits the width. The result
  // is empty when some line has no fitting break, or when text remains after `lines` lines.
  std::vector<std::string> out;
  std::string rest = trimmed(text);
  while (!rest.empty()) {
    if (out.size() == lines) return {};
    if (textWidth(rest, size, true) <= width) {
      out.push_back(rest);
      break;
    }
    std::size_t cut = 0;
    for (const std::size_t at : breaksOf(rest)) {
      if (textWidth(trimmed(rest.substr(0, at)), size, true) > width) break;
      cut = at;
    }
    if (cut == 0) return {};
    out.push_back(trimmed(rest.substr(0, cut)));
    rest = trimmed(rest.substr(cut));
  }
  return out;
}

struct FittedTitle {
  std::vector<std::string> lines;
  double size;
};

// The title's lines and size: one line if it fits at 18 or 16 pixels, else
// two at 18, 16 or 14, else two at 14 with the second elided in the middle.
FittedTitle fitTitle(const std::string& title, double width) {
  // Both single-line sizes are tried before any two-line layout, so a title that fits at 16 stays
  // on one line rather than wrapping at 18.
  for (const double size : {SvgChart::TITLE_SIZE, 16.0}) {
    std::vector<std::string> lines = wrapped(title, 1, width, size);
    if (!lines.empty()) return {lines, size};
  }
  for (const double size : {SvgChart::TITLE_SIZE, 16.0, 14.0}) {
    std::vector<std::string> lines = wrapped(title, 2, width, size);
    if (!lines.empty()) return {lines, size};
  }
  // The last resort keeps the first line greedy at 14 and elides the rest into the second line.
  // When not even the first break fits, the whole title becomes one elided line.
  const double size = 14;
  const std::string whole = trimmed(title);
  std::size_t cut = 0;
  for (const std::size_t at : breaksOf(whole)) {
    if (textWidth(trimmed(whole.substr(0, at)), size, true) > width) break;
    cut = at;
  }
  if (cut == 0) return {{elideMiddle(whole, width, size, true)}, size};
  return {{trimmed(whole.substr(0, cut)),
           elideMiddle(trimmed(whole.substr(cut)), width, size, true)},
          size};
}

bool startsWith(const std::string& text, const char* start) {
  return text.compare(0, std::char_traits<char>::length(start), start) == 0;
}

}  // namespace

std::string validUtf8(const std::string& bytes) {
  // Control characters, C0 and C1, become spaces, and U+FFFE and U+FFFF become U+FFFD, since XML
  // 1.0 admits neither. The output can be longer than the input, because one bad byte becomes
  // three bytes; reserve is only a starting size.
  std::string text;
  text.reserve(bytes.size());
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    char32_t code = 0;
    std::size_t bad = 0;
    const std::size_t length = utf8Sequence(data + i, n - i, &code, &bad);
    if (length == 0) {
      // An ill-formed start is one replacement; the byte that broke it
      // starts afresh.
      text += kReplacement;
      i += bad;
    } else if (code < 0x20 || (code >= 0x7f && code <= 0x9f)) {
      text += ' ';
      i += length;
    } else if (code == 0xfffe || code == 0xffff) {
      text += kReplacement;
      i += length;
    } else {
      text.append(bytes, i, length);
      i += length;
    }
  }
  return text;
}

std::string xmlEscape(const std::string& text) {
  std::string escaped;
  // Cleaning comes first, so every escaped string is well-formed UTF-8. The apostrophe is left as
  // it is, and every attribute written here is quoted with '"'.
  for (const char c : validUtf8(text)) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string withThousands(std::uint64_t n) {
  std::string digits = std::to_string(n);
  // Starting from the right: "1234567" takes a comma at 4 and then at 1, giving "1,234,567"; the
  // loop stops when 3 or fewer digits are left of the last comma.
  for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
  return digits;
}

// Rounds span / parts up to 1, 2 or 5 times a power of ten: a span of 0.37 in 5 parts gives raw
// 0.074, magnitude 0.01, and step 0.1. A raw step at or below `smallest` returns `smallest`.
double tickStep(double span, int parts, double smallest) {
  const double raw = span / parts;
  if (raw <= smallest) return smallest;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  // A step a rounding error short of `raw` still divides the span.
  for (const double m : {1.0, 2.0, 5.0}) {
    if (m * magnitude >= raw * (1 - 1e-12)) return m * magnitude;
  }
  return 10 * magnitude;
}

std::string tickLabel(double value, double step, double top) {
  static const char* const kSuffixes[] = {"M", "G", "T", "P", "E"};
  // With top at 2.5e9 the unit climbs to 1e9, so 1.5e9 prints "1.5G". Zero skips the suffix and
  // prints "0".
  if (top >= 1e6 && value != 0) {
    double unit = 1e6;
    std::size_t s = 0;
    while (s + 1 < sizeof kSuffixes / sizeof kSuffixes[0] &&
           top >= unit * 1000) {
      unit *= 1000;
      ++s;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%g%s", value / unit, kSuffixes[s]);
    return text;
  }
  // -0.0 compares equal to 0, so this assignment replaces it with +0.
  if (value == 0) value = 0;  // never "-0.0"
  // The decimals follow the step: 0.05 gives ceil(1.30) = 2 decimals, and 500 gives 0 decimals,
  // printed with thousands separators.
  const int decimals =
      std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
  if (decimals == 0) {
    return withThousands(static_cast<std::uint64_t>(std::llround(value)));
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string withDecimals(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

SvgAttributes& SvgAttributes::add(const char* name, const std::string& value) {
  // String values are cleaned and escaped here; numeric values need no escaping.
  written_ += std::string(" ") + name + "=\"" + xmlEscape(value) + "\"";
  return *this;
}

SvgAttributes& SvgAttributes::add(const char* name, double value,
                                  int decimals) {
  written_ +=
      std::string(" ") + name + "=\"" + withDecimals(value, decimals) + "\"";
  return *this;
}

SvgAttributes& SvgAttributes::add(const SvgAttributes& more) {
  written_ += more.written_;
  return *this;
}

double textWidth(const std::string& text, double fontSize, bool bold) {
  double units = 0;
  // Each character is counted by charUnits, so text outside ASCII is overestimated rather than
  // under.
  for (const Char& c : charsOf(text)) units += charUnits(c.code, bold);
  return units / EM_UNITS * fontSize;
}

std::string elideMiddle(const std::string& text, double width, double fontSize,
                        bool bold) {
  if (textWidth(text, fontSize, bold) <= width) return text;
  const std::vector<Char> chars = charsOf(text);
  const double scale = fontSize / EM_UNITS;
  // The ellipsis's width is reserved first; with less room than that, no characters are kept and
  // the result is "…" alone.
  double room = width - charUnits(0x2026, bold) * scale;
  // Takes characters from the end and the start in turn, whichever side is
  // narrower so far, while they fit.
  std::size_t head = 0, tail = 0;  // characters kept at each end
  double headWidth = 0, tailWidth = 0;
  while (head + tail < chars.size()) {
    // On a tie the tail is taken, so the first character taken is the last one. The loop stops at
    // the first character that does not fit, even if a narrower one on the other side would.
    const bool fromHead = headWidth < tailWidth;
    const Char& c = fromHead ? chars[head] : chars[chars.size() - 1 - tail];
    const double w = charUnits(c.code, bold) * scale;
    if (w > room) break;
    room -= w;
    if (fromHead) {
      ++head;
      headWidth += w;
    } else {
      ++tail;
      tailWidth += w;
    }
  }
  // Character counts become byte offsets through Char::at, so multi-byte characters are never
  // split.
  const std::size_t headEnd =
      head < chars.size() ? chars[head].at : text.size();
  const std::size_t tailStart =
      tail > 0 ? chars[chars.size() - tail].at : text.size();
  return text.substr(0, headEnd) + "\u2026" + text.substr(tailStart);
}

std::vector<std::string> withoutSharedFolders(
    const std::vector<std::string>& names) {
  // Names change only when the first looks like a path. The shared prefix stops at the first
  // name's first space and is cut back to its last '/'. "/data/run1/a.bam" and "/data/run2/b.bam"
  // share "/data/run", and the cut at the slash at 5 leaves "run1/a.bam" and "run2/b.bam".
  if (names.empty()) return names;
  const std::string& first = names[0];
  if (!startsWith(first, "/") && !startsWith(first, "./") &&
      !startsWith(first, "../") && !startsWith(first, "~/")) {
    return names;
  }
  std::size_t shared = first.find(' ');
  if (shared == std::string::npos) shared = first.size();
  for (const std::string& name : names) {
    std::size_t i = 0;
    while (i < shared && i < name.size() && name[i] == first[i]) ++i;
    shared = i;
  }
  const std::size_t slash = first.rfind('/', shared == 0 ? 0 : shared - 1);
  // At least one folder: the root alone stays.
  if (slash == std::string::npos || slash == 0 || slash + 1 > shared) {
    return names;
  }
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    // A name that is the folders alone keeps them.
    if (name.size() == slash + 1) return names;
    kept.push_back(name.substr(slash + 1));
  }
  return kept;
}

LineStyle seriesStyle(std::size_t index) {
  // Chosen by CIEDE2000 distance, with the colour-vision deficiencies
  // simulated by the matrices of Machado, Oliveira and Fernandes (2009):
  // within the solid six and the dashed six, any two colours stay at least
  // 18 apart under each of the four visions, and any two of the twelve at
  // least 22 apart under normal vision.
  static const char* const kColours[PALETTE_COLOURS] = {
      "#0072b2", "#e69f00", "#3cb691", "#305218", "#9ea2c9", "#842a59",
      "#000000", "#a00000", "#ff3c3c", "#007771", "#362ac9", "#ed6ce7"};
  static const char* const kDashes[] = {"", "7 4", "2 3", "9 3 2 3"};
  constexpr std::size_t HALF = PALETTE_COLOURS / 2;
  // Colours cycle through the palette, and the dash pattern changes with each half palette. With
  // the twelve colours listed, index 7 takes the eighth colour and the second dash, and index 12
  // returns to the first colour with the third dash.
  return {kColours[index % PALETTE_COLOURS],
          kDashes[(index / HALF) % (sizeof kDashes / sizeof kDashes[0])]};
}

namespace {

// The attributes that place a <line>.
SvgAttributes lineEnds(const SvgSegment& line, int decimals) {
  SvgAttributes ends;
  ends.add("x1", line.from.x, decimals)
      .add("y1", line.from.y, decimals)
      .add("x2", line.to.x, decimals)
      .add("y2", line.to.y, decimals);
  return ends;
}

// `attributes` then the points attribute of a <polyline> through `points`:
// "x,y x,y ...".
SvgAttributes withPoints(SvgAttributes attributes,
                         const std::vector<SvgPoint>& points, int decimals) {
  std::string written;
  for (const SvgPoint& p : points) {
    if (!written.empty()) written += ' ';
    written += withDecimals(p.x, decimals) + "," + withDecimals(p.y, decimals);
  }
  // `attributes` arrives by value, so the caller's set is left unchanged.
  return attributes.add("points", written);
}

}  // namespace

SvgChart::SvgChart(std::FILE* out, double width, double height)
    : out_(out), width_(width), height_(height) {}

double SvgChart::begin(const std::string& title, const std::string& subtitle) {
  // <title> and <desc> carry the whole title and subtitle, while the visible heading below may be
  // wrapped or elided; "%%" prints a literal percent sign.
  std::fprintf(out_,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" "
               "height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" font-family=\"%s\" "
               "font-size=\"13\" fill=\"%s\">\n"
               "<title>%s</title>\n"
               "<desc>%s</desc>\n"
               "<rect width=\"100%%\" height=\"100%%\" fill=\"#ffffff\"/>\n",
               width_, height_, width_, height_, kFont, kTextColour,
               xmlEscape(title).c_str(), xmlEscape(subtitle).c_str());
  const double room = width_ - 2 * HEADING_MARGIN;
  const FittedTitle fitted = fitTitle(validUtf8(title), room);
  char style[64];
  std::snprintf(style, sizeof style, " font-size=\"%g\" font-weight=\"bold\"",
                fitted.size);
  for (std::size_t l = 0; l < fitted.lines.size(); ++l) {
    text(width_ / 2, TITLE_TOP + TITLE_LINE * static_cast<double>(l), "middle",
         fitted.lines[l], style);
  }
  // 0 for a one-line title. fitTitle always yields at least one line, since an empty title elides
  // to one empty line, so the subtraction cannot wrap around.
  const double below =
      TITLE_LINE * static_cast<double>(fitted.lines.size() - 1);
  // The subtitle shrinks a little before it is elided.
  const std::string sub = validUtf8(subtitle);
  double size = SUBTITLE_SIZE;
  while (size > 11 && textWidth(sub, size) > room) --size;
  std::string subStyle = " fill=\"#555555\"";
  if (size != SUBTITLE_SIZE) {
    subStyle += " font-size=\"" + std::to_string(static_cast<int>(size)) + "\"";
  }
  text(width_ / 2, SUBTITLE_TOP + below, "middle", elideMiddle(sub, room, size),
       subStyle.c_str());
  return below;
}

void SvgChart::text(double x, double y, const char* anchor,
                    const std::string& body, const SvgAttributes& extra,
                    int decimals) const {
  SvgAttributes attributes;
  attributes.add("x", x, decimals).add("y", y, decimals);
  // A null anchor leaves out text-anchor; `extra` comes after x and y.
  if (anchor != nullptr) attributes.add("text-anchor", anchor);
  text(attributes.add(extra), body);
}

void SvgChart::text(const SvgAttributes& attributes,
                    const std::string& body) const {
  std::fprintf(out_, "<text%s>%s</text>\n", attributes.written().c_str(),
               xmlEscape(body).c_str());
}

void SvgChart::line(double x1, double y1, double x2, double y2,
                    const SvgAttributes& extra, int decimals) const {
  element("line", lineEnds({{x1, y1}, {x2, y2}}, decimals).add(extra));
}

void SvgChart::element(const char* tag, const SvgAttributes& attributes) const {
  std::fprintf(out_, "<%s%s/>\n", tag, attributes.written().c_str());
}

void SvgChart::element(const char* tag, const SvgAttributes& attributes,
                       const std::string& title) const {
  std::fprintf(out_, "<%s%s><title>%s</title></%s>\n", tag,
               attributes.written().c_str(), xmlEscape(title).c_str(), tag);
}

void SvgChart::group(const SvgAttributes& attributes) const {
  std::fprintf(out_, "<g%s>\n", attributes.written().c_str());
}

void SvgChart::endGroup() const { std::fputs("</g>\n", out_); }

void SvgChart::segments(const std::vector<SvgSegment>& lines,
                        const SvgAttributes& attributes, int decimals) const {
  // The whole group is built first and printed in a single call.
  std::string written = "<g" + attributes.written() + ">";
  for (const SvgSegment& s : lines) {
    written += "<line" + lineEnds(s, decimals).written() + "/>";
  }
  std::fprintf(out_, "%s</g>\n", written.c_str());
}

void SvgChart::polyline(const std::vector<SvgPoint>& points,
                        const SvgAttributes& attributes, int decimals) const {
  element("polyline", withPoints(attributes, points, decimals));
}

void SvgChart::polyline(const std::vector<SvgPoint>& points,
                        const SvgAttributes& attributes,
                        const std::string& title, int decimals) const {
  element("polyline", withPoints(attributes, points, decimals), title);
}

void SvgChart::band(const std::vector<SvgPoint>& upper,
                    const std::vector<SvgPoint>& lower,
                    const SvgAttributes& attributes, int decimals) const {
  std::string d;
  // Each point becomes "M x y" or " L x y" depending on whether the path has started.
  const auto to = [&](const SvgPoint& p) {
    d += (d.empty() ? "M" : " L") + withDecimals(p.x, decimals) + " " +
         withDecimals(p.y, decimals);
  };
  for (const SvgPoint& p : upper) to(p);
  // The upper edge runs forwards and the lower edge runs backwards, and Z closes the outline into
  // a filled area between them. With no points at all, "d" stays empty and gets no Z.
  for (auto p = lower.rbegin(); p != lower.rend(); ++p) to(*p);
  if (!d.empty()) d += " Z";
  SvgAttributes path = attributes;
  element("path", path.add("d", d));
}

namespace {

// The legend's names as drawn: without shared folders, elided to fit with
// their notes.
std::vector<std::string> legendNames(const std::vector<LegendEntry>& entries,
                                     double maxNameWidth) {
  std::vector<std::string> names;
  for (const LegendEntry& e : entries) names.push_back(validUtf8(e.name));
  // withoutSharedFolders returns as many names as it receives, so names[i] still matches
  // entries[i].
  names = withoutSharedFolders(names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string note = validUtf8(entries[i].note);
    // The note's width comes out of the room, so a name and its note together fit within
    // maxNameWidth.
    names[i] =
        elideMiddle(names[i], maxNameWidth - textWidth(note, LEGEND_SIZE),
                    LEGEND_SIZE) +
        note;
  }
  return names;
}

}  // namespace

double SvgChart::legendWidth(const std::vector<LegendEntry>& entries,
                             double maxNameWidth) {
  double widest = 0;
  // It builds the same names that legend draws, so the column is as wide as the widest drawn row.
  for (const std::string& name : legendNames(entries, maxNameWidth)) {
    widest = std::max(widest, textWidth(name, LEGEND_SIZE));
  }
  return LEGEND_SWATCH + LEGEND_TEXT_GAP + widest;
}

void SvgChart::legend(const std::vector<LegendEntry>& entries, double left,
                      double top, double maxNameWidth) const {
  const std::vector<std::string> names = legendNames(entries, maxNameWidth);
  group(SvgAttributes().add("class", "legend"));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Rows are LEGEND_ROW apart. Each has a swatch line in its series' style, and its text is set
    // 4.5 units lower to sit level with the swatch.
    const double y = top + LEGEND_ROW * static_cast<double>(i);
    const LineStyle& style = entries[i].style;
    SvgAttributes stroke;
    stroke.add("stroke", style.colour).add("stroke-width", "3");
    if (style.dash[0] != '\0') stroke.add("stroke-dasharray", style.dash);
    line(left, y, left + LEGEND_SWATCH, y, stroke);
    text(left + LEGEND_SWATCH + LEGEND_TEXT_GAP, y + 4.5, "start", names[i]);
  }
  endGroup();
}

// Writes the last tag; after it the FILE holds one complete SVG document.
void SvgChart::end() const { std::fprintf(out_, "</svg>\n"); }

}  // namespace gcwindow
