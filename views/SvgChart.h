// SvgChart holds what the charts of gcwindow share: the SVG document's
// preamble, a heading whose title is fitted or wrapped into the canvas, the
// marks a chart draws (text, lines, groups, polylines, bands and any other
// empty element, each from its attributes), round axis steps and their
// labels, and a legend of named lines. A chart writes no SVG of its own: it
// names its marks and their attributes here. Every text and attribute value
// it writes goes through xmlEscape, so any bytes a name holds give
// well-formed XML that shows them.
//
// Widths of text are estimated from the advance widths of DejaVu Sans, the
// first font the charts ask for (and wider than the usual fallbacks), so that
// what is fitted here fits when drawn.
//
// An SvgChart writes to a FILE it does not own; it holds nothing else, and
// memory is that of the texts it is given (an SvgAttributes holds the text
// of one element's attributes). Use one from one thread.
#ifndef GCWINDOW_VIEWS_SVGCHART_H_
#define GCWINDOW_VIEWS_SVGCHART_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace gcwindow {

// `bytes` as valid UTF-8: each maximal run of bytes that can't begin or
// continue a character (a stray continuation byte, a cut sequence, an
// overlong form, a surrogate, a byte 0xF8 and above) becomes U+FFFD, as do
// U+FFFE and U+FFFF, which XML does not allow. Control characters (below
// U+0020, U+007F to U+009F) become spaces.
std::string validUtf8(const std::string& bytes);

// validUtf8(`text`) with &, <, > and " written as XML entities: safe in XML
// text and in a double-quoted attribute.
std::string xmlEscape(const std::string& text);

// "48,452".
std::string withThousands(std::uint64_t n);

// A step of 1, 2 or 5 times a power of ten, at least `smallest`, that
// divides [0, span] into about `parts` parts.
double tickStep(double span, int parts, double smallest = 0);

// An axis label for `value`, a multiple of `step` on an axis that reaches
// `top`: with thousands separators and as many decimals as `step` needs, or
// from a top of a million on, in the unit of the top ("1.5M", "2G").
std::string tickLabel(double value, double step, double top);

// The estimated width, in pixels, of the valid UTF-8 `text` drawn at
// `fontSize` pixels, bold or not.
double textWidth(const std::string& text, double fontSize, bool bold = false);

// `text` (valid UTF-8) unchanged when it is at most `width` pixels wide at
// `fontSize`; else its start and its end around U+2026, as much of both as
// fits.
std::string elideMiddle(const std::string& text, double width, double fontSize,
                        bool bold = false);

// `names` without the folders all of them start with: the longest shared
// start that is an absolute or explicitly relative path ('/', "./", "../",
// "~/") up to a '/' before the first space, so that file names and whatever
// follows them (a record, a length) are kept whole. Names that share no such
// start are returned as they are.
std::vector<std::string> withoutSharedFolders(
    const std::vector<std::string>& names);

// How a line is drawn: a colour, and a stroke-dasharray ("" for solid).
struct LineStyle {
  const char* colour;
  const char* dash;
};

// The number of colours of the series palette.
constexpr std::size_t PALETTE_COLOURS = 12;

// The style of the `index`th line of a chart. The first six are solid, the
// next six dashed; within each six, and between any two of the twelve
// colours, the colours stay apart under normal vision and simulated
// protanopia, deuteranopia and tritanopia. Beyond twelve, colours come back
// with other dashes.
LineStyle seriesStyle(std::size_t index);

// `value` with exactly `decimals` decimals, as a chart writes coordinates:
// "80.00" with 2, "80.0" with 1.
std::string withDecimals(double value, int decimals);

// A point on the canvas, in pixels.
struct SvgPoint {
  double x;
  double y;
};

// A straight line on the canvas, from one point to another.
struct SvgSegment {
  SvgPoint from;
  SvgPoint to;
};

// The attributes of one element, written in the order they are added, each
// as ` name="value"`: a text value through xmlEscape, a number with a fixed
// count of decimals. Each number comes with its count because the charts
// differ: the bar and line charts place marks to a hundredth of a pixel, the
// bias chart to a tenth.
class SvgAttributes {
 public:
  SvgAttributes() = default;
  // Attributes already written, each with a leading space: a chart's own
  // constants such as " stroke=\"none\"", taken as they are. Implicit, so
  // that such a constant can stand wherever attributes are asked for.
  SvgAttributes(const char* written) : written_(written) {}

  SvgAttributes& add(const char* name, const std::string& value);
  SvgAttributes& add(const char* name, double value, int decimals);
  // `more`'s attributes after these.
  SvgAttributes& add(const SvgAttributes& more);

  // Everything added so far, as written into the element.
  const std::string& written() const { return written_; }

 private:
  std::string written_;
};

// One row of a legend: a short stretch of line in `style`, then `name` and
// `note`.
struct LegendEntry {
  std::string name;  // any bytes; may be shortened to fit
  std::string note;  // follows the name whole, as " (no fragments)"; or ""
  LineStyle style;
};

// Draws one chart on `out`: the caller writes the preamble and heading
// (begin), its own marks with the primitives below, then end. Coordinates
// are written with COORDINATE_DECIMALS decimals unless a call gives its own
// count.
class SvgChart {
 public:
  static constexpr int COORDINATE_DECIMALS = 2;

  // The font size and the distance between baselines of a title line.
  static constexpr double TITLE_SIZE = 18;
  static constexpr double TITLE_LINE = 22;

  SvgChart(std::FILE* out, double width, double height);

  // Writes the XML declaration, the <svg> element with its <title> and
  // <desc> (the whole title and subtitle) and a white background, then the
  // heading: `title` centred at the top, in one line of 18 or 16 pixels, or
  // two lines of 18, 16 or 14, elided in the middle when even that is too
  // long; below it `subtitle` in one line. Returns how far the heading
  // reaches down beyond one title line: 0, or TITLE_LINE for two.
  double begin(const std::string& title, const std::string& subtitle);

  // A <text> element at (`x`, `y`) holding `body`, escaped, with the
  // text-anchor `anchor` (nullptr: none, so the text starts at x), then the
  // attributes `extra`.
  void text(double x, double y, const char* anchor, const std::string& body,
            const SvgAttributes& extra = {},
            int decimals = COORDINATE_DECIMALS) const;

  // A <text> element with `attributes` alone (placed by a transform, say),
  // holding `body`, escaped.
  void text(const SvgAttributes& attributes, const std::string& body) const;

  // A <line> element from (`x1`, `y1`) to (`x2`, `y2`), then the attributes
  // `extra`.
  void line(double x1, double y1, double x2, double y2,
            const SvgAttributes& extra = {},
            int decimals = COORDINATE_DECIMALS) const;

  // An empty element <`tag` .../> of `attributes`, for a mark whose
  // attributes come in an order of its own (a class before its place).
  void element(const char* tag, const SvgAttributes& attributes) const;

  // The same element holding a <title> of `title`, escaped: the tooltip a
  // viewer shows over the mark.
  void element(const char* tag, const SvgAttributes& attributes,
               const std::string& title) const;

  // Opens a <g> element of `attributes`, which the marks up to its
  // endGroup inherit; groups nest.
  void group(const SvgAttributes& attributes = {}) const;
  void endGroup() const;

  // A <g> element of `attributes` holding a <line> per segment, all on one
  // line of the document: a few lines of one style, such as a frame.
  void segments(const std::vector<SvgSegment>& lines,
                const SvgAttributes& attributes,
                int decimals = COORDINATE_DECIMALS) const;

  // A <polyline> of `attributes` through `points`, in order.
  void polyline(const std::vector<SvgPoint>& points,
                const SvgAttributes& attributes,
                int decimals = COORDINATE_DECIMALS) const;

  // The same polyline holding a <title> of `title`, escaped.
  void polyline(const std::vector<SvgPoint>& points,
                const SvgAttributes& attributes, const std::string& title,
                int decimals = COORDINATE_DECIMALS) const;

  // A closed <path> of `attributes` around the band between two lines of
  // points given left to right: along `upper`, then back along `lower`.
  void band(const std::vector<SvgPoint>& upper,
            const std::vector<SvgPoint>& lower, const SvgAttributes& attributes,
            int decimals = COORDINATE_DECIMALS) const;

  // The width the legend of `entries` takes from its left edge, with its
  // names elided to at most `maxNameWidth` pixels.
  static double legendWidth(const std::vector<LegendEntry>& entries,
                            double maxNameWidth);

  // A <g class="legend"> of `entries`, one a row from `top` down, at `left`;
  // each name without the folders all names share (withoutSharedFolders),
  // then elided in the middle so that it and its note take at most
  // `maxNameWidth` pixels.
  void legend(const std::vector<LegendEntry>& entries, double left, double top,
              double maxNameWidth) const;

  // Closes the <svg> element.
  void end() const;

  double width() const { return width_; }

 private:
  std::FILE* out_;
  double width_;
  double height_;
};

}  // namespace gcwindow

#endif  // GCWINDOW_VIEWS_SVGCHART_H_
