/*
 * Keeps a histogram's counts in one zeroed block released with free, adds and compares them whole,
 * and turns them into text and back. writeReport prints a header and one row per G/C count.
 * ReportParser joins lines cut across blocks in line_, builds the histogram from the header, and
 * checks each row against the text writeReport would print for it. finish takes an unended last
 * line and hands the histogram out once.
 */
#include "counts/GcHistogram.h"

#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace gcwindow {
namespace {

constexpr char HEADER_START[] = "Fragment Length=";
constexpr char HEADER_END[] = "\tFragment Count";

// Reads `size` decimal digits (1 or more, nothing else) into `value`.
// Returns false for any other text or a number past `max`.
bool readWhole(const char* text, std::size_t size, std::uint64_t max,
               std::uint64_t* value) {
  if (size == 0) return false;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    // Checks before multiplying, so that v * 10 + digit never passes max: with max INT_MAX
    // (2147483647), v 214748364 and digit 8, (2147483647 - 8) / 10 is 214748363, which is less
    // than v, so the text is refused.
    if (v > (max - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  return true;
}

// The row's fraction as writeReport prints it.
int formatFraction(char* buf, std::size_t size, std::uint64_t gc, int fragLen) {
  // Goes through gcFraction, the same float that writeReport prints, so that the parser's expected
  // text matches a report byte for byte.
  return std::snprintf(buf, size, "%f",
                       static_cast<double>(gcFraction(gc, fragLen)));
}

}  // namespace

void GcHistogram::FreeDeleter::operator()(std::uint64_t* p) const {
  std::free(p);
}

GcHistogram::GcHistogram(int fragLen) : fragLen_(fragLen < 0 ? 0 : fragLen) {
  // calloc leaves the pages of a large histogram untouched until counted.
  counts_.reset(
      static_cast<std::uint64_t*>(std::calloc(size(), sizeof(std::uint64_t))));
  // calloc returns null when the size() counts can't be had; the constructor reports this as
  // std::bad_alloc.
  if (counts_ == nullptr) throw std::bad_alloc();
}

GcHistogram::GcHistogram(GcHistogram&& other) noexcept
    : filesRead(other.filesRead),
      fragLen_(other.fragLen_),
      counts_(std::move(other.counts_)) {}

GcHistogram& GcHistogram::operator=(GcHistogram&& other) noexcept {
  filesRead = other.filesRead;
  fragLen_ = other.fragLen_;
  counts_ = std::move(other.counts_);
  return *this;
}

GcHistogram GcHistogram::copy() const {
  GcHistogram result(fragLen_);
  std::memcpy(result.counts(), counts(), size() * sizeof(std::uint64_t));
  result.filesRead = filesRead;
  return result;
}

GcHistogram::AddStatus GcHistogram::operator+=(const GcHistogram& other) {
  if (other.fragLen_ != fragLen_) return AddStatus::kFragLenDiffers;
  std::uint64_t* const mine = counts();
  const std::uint64_t* const theirs = other.counts();
  // Checked first, so that a refused sum changes nothing.
  for (std::size_t i = 0; i < size(); ++i) {
    // mine[i] + theirs[i] passes 2^64 - 1 exactly when mine[i] > UINT64_MAX - theirs[i]; for
    // example, mine UINT64_MAX - 1 and theirs 2.
    if (mine[i] > UINT64_MAX - theirs[i]) return AddStatus::kOverflow;
  }
  for (std::size_t i = 0; i < size(); ++i) mine[i] += theirs[i];
  filesRead += other.filesRead;
  return AddStatus::kOk;
}

void GcHistogram::clear() {
  std::memset(counts(), 0, size() * sizeof(std::uint64_t));
  filesRead = 0;
}

bool GcHistogram::operator==(const GcHistogram& other) const {
  // The memcmp runs only when the lengths match, so both blocks hold size() counts.
  return fragLen_ == other.fragLen_ &&
         std::memcmp(counts(), other.counts(),
                     size() * sizeof(std::uint64_t)) == 0;
}

float gcFraction(std::uint64_t gc, int fragLen) {
  // 0/0 is the NaN of x86-64, whose sign bit is set; other CPUs (AArch64)
  // make a NaN without it, which would print as nan. Reports are the same
  // text on every CPU, so that any of them can merge the others'.
  if (fragLen == 0) return -std::numeric_limits<float>::quiet_NaN();
  return static_cast<float>(gc) / static_cast<float>(fragLen);
}

void writeReport(std::FILE* out, const GcHistogram& histogram) {
  const int fragLen = histogram.fragLen();
  // For fragLen 4 this writes the header, then five rows from 0.000000 to 1.000000; row 1 is
  // "0.250000\t<count>".
  std::fprintf(out, "Fragment Length=%d\tFragment Count\n", fragLen);
  const std::uint64_t* const counts = histogram.counts();
  for (std::uint64_t j = 0; j < histogram.size(); ++j) {
    std::fprintf(out, "%f\t%" PRIu64 "\n",
                 static_cast<double>(gcFraction(j, fragLen)), counts[j]);
  }
}

bool ReportParser::fail(std::string what) {
  failed_ = true;
  // lineNo_ counts completed lines, so the failing line, not yet completed, is lineNo_ + 1.
  // Returning false lets takeLine write return fail(...).
  error_.line = lineNo_ + 1;
  error_.what = std::move(what);
  return false;
}

bool ReportParser::feed(const char* data, std::size_t size) {
  feedUntilWhole(data, size, false);
  return !failed_;
}

std::size_t ReportParser::feedOne(const char* data, std::size_t size) {
  return feedUntilWhole(data, size, true);
}

bool ReportParser::whole() const {
  return !failed_ && histogram_ && nextRow_ == histogram_->size() &&
         line_.empty();
}

std::size_t ReportParser::feedUntilWhole(const char* data, std::size_t size,
                                         bool stopWhenWhole) {
  const std::size_t given = size;
  // With stopWhenWhole, the loop stops right after the line feed of a complete report's last row,
  // which leaves the next report's bytes unread.
  while (!failed_ && size > 0 && !(stopWhenWhole && whole())) {
    const void* eol = std::memchr(data, '\n', size);
    const std::size_t take =
        eol ? static_cast<std::size_t>(static_cast<const char*>(eol) - data)
            : size;
    // Counts the part already held from earlier blocks, so a line cut across blocks still can't
    // grow past MAX_LINE_BYTES.
    if (line_.size() + take > MAX_LINE_BYTES) {
      fail("the line is longer than any line of a report");
      break;
    }
    line_.append(data, take);
    // No line feed in this block: the rest waits in line_ for the next call and is counted as
    // read.
    if (eol == nullptr) {
      size = 0;
      break;
    }
    if (!takeLine(line_.data(), line_.size())) break;
    line_.clear();
    ++lineNo_;
    data += take + 1;
    size -= take + 1;
  }
  return given - size;
}

bool ReportParser::takeLine(const char* line, std::size_t size) {
  if (!histogram_) {
    const std::size_t startSize = sizeof HEADER_START - 1;
    const std::size_t endSize = sizeof HEADER_END - 1;
    std::uint64_t fragLen = 0;
    const bool shaped =
        size > startSize + endSize &&
        std::memcmp(line, HEADER_START, startSize) == 0 &&
        std::memcmp(line + size - endSize, HEADER_END, endSize) == 0;
    // Only used once shaped holds, and shaped makes it at least 1.
    const std::size_t digits = size - startSize - endSize;
    // The length as %d writes it: no sign, no leading zero.
    if (!shaped || !readWhole(line + startSize, digits, INT_MAX, &fragLen) ||
        (digits > 1 && line[startSize] == '0')) {
      return fail(
          "the header is not \"Fragment Length=<fragment length>\\tFragment "
          "Count\"");
    }
    histogram_.emplace(static_cast<int>(fragLen));
    return true;
  }
  if (nextRow_ == histogram_->size()) {
    return fail("a line after the last row");
  }
  char fraction[64];
  const int n = formatFraction(fraction, sizeof fraction, nextRow_,
                               histogram_->fragLen());
  const std::size_t fractionSize = static_cast<std::size_t>(n);
  // The line must start with the exact text its row would be printed with, then a tab: for fragLen
  // 4, row 1 must start "0.250000\t".
  if (size <= fractionSize || std::memcmp(line, fraction, fractionSize) != 0 ||
      line[fractionSize] != '\t') {
    return fail("expected the row for " + std::to_string(nextRow_) +
                " G/C bases, which starts \"" + fraction + "\\t\"");
  }
  std::uint64_t count = 0;
  const char* const countText = line + fractionSize + 1;
  const std::size_t countSize = size - fractionSize - 1;
  if (!readWhole(countText, countSize, UINT64_MAX, &count)) {
    // Tells overflow apart from bad text for the message: "18446744073709551616" is all digits and
    // too large, while "12a", "5\r" or an empty count is not a whole number.
    bool digitsOnly = countSize > 0;
    for (std::size_t i = 0; i < countSize; ++i) {
      digitsOnly = digitsOnly && countText[i] >= '0' && countText[i] <= '9';
    }
    return fail(digitsOnly ? "the count is larger than 2^64 - 1"
                           : "the count is not a whole number");
  }
  histogram_->counts()[nextRow_++] = count;
  return true;
}

std::optional<GcHistogram> ReportParser::finish() {
  if (!failed_ && !line_.empty()) {
    // The last line without its line feed.
    if (!takeLine(line_.data(), line_.size())) return std::nullopt;
    line_.clear();
    ++lineNo_;
  }
  if (failed_) return std::nullopt;
  if (!histogram_) {
    fail("the text is empty");
    return std::nullopt;
  }
  if (nextRow_ != histogram_->size()) {
    fail("the report ends after " + std::to_string(nextRow_) + " of its " +
         std::to_string(histogram_->size()) + " rows");
    return std::nullopt;
  }
  // The histogram is handed out once; the parser is done with.
  std::optional<GcHistogram> result = std::move(histogram_);
  // Moving out of an optional leaves it holding a moved-from histogram, so it is reset to empty,
  // and fragLen() returns -1 again.
  histogram_.reset();
  // Marks the parser failed, so later feed, feedOne and finish calls read nothing and give no
  // histogram.
  failed_ = true;
  error_ = ReportError{0, "the report was already read"};
  return result;
}

std::optional<GcHistogram> parseReport(const std::string& text,
                                       ReportError* error) {
  ReportParser parser;
  // feed's result is not needed: finish returns nothing whenever feed failed.
  parser.feed(text.data(), text.size());
  std::optional<GcHistogram> result = parser.finish();
  if (!result && error != nullptr) *error = parser.error();
  return result;
}

}  // namespace gcwindow
