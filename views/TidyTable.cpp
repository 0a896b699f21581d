/*
 * Builds every row as text before it reaches stdio. Each writeRows call passes its fragment length
 * to the template rows, which builds the key prefix once per series and then appends one line per
 * G/C count to line_. Fraction texts come from a cache that is rebuilt only when the fragment
 * length changes. line_ is written out each time it passes about 64 KiB and at the end of every
 * series.
 */
#include "views/TidyTable.h"

#include <charconv>

namespace gcwindow {
namespace {

// Fraction texts are kept for fragment lengths up to this: 64 Ki rows of a
// few bytes each.
constexpr int MAX_CACHED_FRAGLEN = 1 << 16;
// Rows are handed to stdio in blocks of about this many bytes.
constexpr std::size_t LINE_BUFFER_BYTES = 1 << 16;

// The largest 64-bit value has 20 digits, so the 24-byte buffer always holds the result.
void appendNumber(std::string& text, std::uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, end);
}

}  // namespace

std::string tableCell(std::string_view text) {
  std::string cell(text);
  for (char& c : cell) {
    if (c == '\t' || c == '\n') c = ' ';
  }
  return cell;
}

TidyTable::TidyTable(std::FILE* out, Grouping grouping)
    : out_(out), grouping_(grouping) {}

void TidyTable::writeHeader() {
  switch (grouping_) {
    case Grouping::kTotal:
      break;
    case Grouping::kFile:
      std::fputs("file\t", out_);
      break;
    case Grouping::kRecord:
      std::fputs("file\trecord\t", out_);
      break;
    case Grouping::kRegion:
      std::fputs("region\t", out_);
      break;
  }
  std::fputs("fragment_length\tgc_count\tgc_fraction\tfragments\n", out_);
}

void TidyTable::writeRows(std::string_view file, std::string_view group,
                          const GcHistogram& counts) {
  rows(file, group, counts.fragLen(), counts);
}

void TidyTable::writeRows(std::string_view file, std::string_view group,
                          const CountRange& counts) {
  rows(file, group, counts.fragLen, counts);
}

// The returned reference stays valid only until the next call. Above the cache limit, each call
// reformats into scratch_.
const std::string& TidyTable::fraction(int fragLen, std::uint64_t gc) {
  const auto format = [fragLen](std::uint64_t g, std::string& text) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%f",
                                static_cast<double>(gcFraction(g, fragLen)));
    text.assign(buf, static_cast<std::size_t>(n));
  };
  if (fragLen > MAX_CACHED_FRAGLEN) {
    format(gc, scratch_);
    return scratch_;
  }
  // cachedFragLen_ starts at -1, so the first call always builds. For example, fragLen 100 formats
  // 101 texts once, and later series of length 100 reuse them.
  if (fragLen != cachedFragLen_) {
    fractions_.resize(static_cast<std::size_t>(fragLen) + 1);
    for (std::size_t g = 0; g < fractions_.size(); ++g) {
      format(g, fractions_[g]);
    }
    cachedFragLen_ = fragLen;
  }
  return fractions_[gc];
}

template <class Counts>
void TidyTable::rows(std::string_view file, std::string_view group, int fragLen,
                     const Counts& counts) {
  std::string prefix;
  if (grouping_ == Grouping::kFile || grouping_ == Grouping::kRecord) {
    prefix += tableCell(file) + "\t";
  }
  if (grouping_ == Grouping::kRecord || grouping_ == Grouping::kRegion) {
    prefix += tableCell(group) + "\t";
  }
  appendNumber(prefix, static_cast<std::uint64_t>(fragLen));
  prefix += '\t';
  // The row count is computed in 64 bits, so fragLen + 1 cannot overflow int. For example, fragLen
  // 3 gives rows for gc 0 to 3.
  const std::uint64_t rowCount = static_cast<std::uint64_t>(fragLen) + 1;
  for (std::uint64_t gc = 0; gc < rowCount; ++gc) {
    if (nonzeroOnly_ && counts[gc] == 0) continue;
    line_ += prefix;
    appendNumber(line_, gc);
    line_ += '\t';
    line_ += fraction(fragLen, gc);
    line_ += '\t';
    appendNumber(line_, counts[gc]);
    line_ += '\n';
    if (line_.size() >= LINE_BUFFER_BYTES) flush();
  }
  // Flushing here sends each series to out_ before writeRows returns.
  flush();
}

void TidyTable::flush() {
  std::fwrite(line_.data(), 1, line_.size(), out_);
  line_.clear();
}

}  // namespace gcwindow
