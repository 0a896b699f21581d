/*
 * Parses BED text into merged half-open regions per record name, optionally with a label per line.
 * feed() builds each line from blocks cut anywhere. It keeps only the leading columns and a
 * running byte count, and hands each complete line to takeLine(). takeLine() assigns record and
 * label ids in order of first sight and appends the raw regions. finish() takes a last line that
 * has no line feed, then sorts and merges each record's list. When labels are kept,
 * mergeLabelled() merges each label's list and measures the deepest overlap. After the first
 * failure, fail() freezes the set, and loadRegions() drives feed() and finish() from a file or
 * standard input.
 */
#include "records/RegionSet.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/InputFile.h"
#include "io/LineLimit.h"

namespace gcwindow {
namespace {

// Coordinates are quoted in messages up to this many bytes.
constexpr std::size_t MAX_QUOTED_BYTES = 40;

// substr clamps to the text's length, so a text shorter than the prefix compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Longer texts are cut to their first 40 bytes and marked with "...".
std::string quoted(std::string_view text) {
  if (text.size() <= MAX_QUOTED_BYTES) return "\"" + std::string(text) + "\"";
  return "\"" + std::string(text.substr(0, MAX_QUOTED_BYTES)) + "...\"";
}

enum class Whole { kOk, kNotAWholeNumber, kTooLarge };

// Reads `text` as a whole number: one or more decimal digits, nothing else.
Whole readWhole(std::string_view text, std::uint64_t* value) {
  // On any failure `value` is left untouched.
  if (text.empty()) return Whole::kNotAWholeNumber;
  std::uint64_t v = 0;
  bool tooLarge = false;
  for (const char c : text) {
    if (c < '0' || c > '9') return Whole::kNotAWholeNumber;
    const unsigned digit = static_cast<unsigned>(c - '0');
    // This tests v * 10 + digit > UINT64_MAX without overflowing. The scan goes on after an
    // overflow, so "99999999999999999999x" reports a non-number rather than a too-large value, and
    // the wrapped v is never used.
    if (v > (UINT64_MAX - digit) / 10) tooLarge = true;
    v = v * 10 + digit;
  }
  if (tooLarge) return Whole::kTooLarge;
  *value = v;
  return Whole::kOk;
}

}  // namespace

bool RegionSet::fail(std::string what) {
  failed_ = true;
  // lineNo_ counts completed lines, so the line being read is number lineNo_ + 1.
  errorLine_ = lineNo_ + 1;
  error_ = std::move(what);
  return false;
}

bool RegionSet::feed(const char* data, std::size_t size) {
  while (!failed_ && size > 0) {
    const void* eol = std::memchr(data, '\n', size);
    const std::size_t take =
        eol ? static_cast<std::size_t>(static_cast<const char*>(eol) - data)
            : size;
    // A line is read up to its bound; only its first three columns are
    // kept.
    if (take > MAX_TEXT_LINE_BYTES - lineBytes_) {
      return fail("the line is longer than " +
                  std::to_string(MAX_TEXT_LINE_BYTES) + " bytes");
    }
    lineBytes_ += take;
    // The tab that ends the kept columns is not stored. Unlabelled, "chr1\t10\t20\tx\ty" keeps
    // "chr1\t10\t20". Labelled, the third tab stays, so only the fourth column can follow it.
    const unsigned keptTabs = labelled_ ? 4 : 3;
    for (std::size_t i = 0; i < take && !restSkipped_; ++i) {
      if (data[i] == '\t' && ++tabs_ == keptTabs) {
        restSkipped_ = true;
        break;
      }
      line_ += data[i];
    }
    // No line feed: the line goes on in the next block, and line_, tabs_ and restSkipped_ carry
    // over.
    if (eol == nullptr) break;
    if (!takeLine(line_)) return false;
    line_.clear();
    lineBytes_ = 0;
    tabs_ = 0;
    restSkipped_ = false;
    // lineNo_ is counted only after takeLine(), so a failure inside it reports this line.
    ++lineNo_;
    data += take + 1;
    size -= take + 1;
  }
  return !failed_;
}

bool RegionSet::takeLine(std::string_view line) {
  // When the rest was skipped, a trailing '\r' belonged to a dropped column, and the kept text
  // ends in a real character.
  if (!restSkipped_ && !line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  // These are prefix tests, so any line beginning "track" or "browser" is skipped.
  if (line.empty() || line[0] == '#' || startsWith(line, "track") ||
      startsWith(line, "browser")) {
    return true;
  }
  const std::size_t tab1 = line.find('\t');
  const std::size_t tab2 =
      tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
  if (tab2 == std::string_view::npos) {
    return fail("fewer than three columns");
  }
  const std::string_view name = line.substr(0, tab1);
  const std::string_view startText = line.substr(tab1 + 1, tab2 - tab1 - 1);
  // Unlabelled lines never hold a third tab, so the end runs to the end of the line and the label
  // stays empty.
  const std::size_t tab3 = line.find('\t', tab2 + 1);
  const std::string_view endText = line.substr(
      tab2 + 1, tab3 == std::string_view::npos ? tab3 : tab3 - tab2 - 1);
  const std::string_view labelText = tab3 == std::string_view::npos
                                         ? std::string_view()
                                         : line.substr(tab3 + 1);
  Interval region{0, 0};
  std::string problem;
  const auto read = [&problem](std::string_view text, const char* what,
                               std::uint64_t* value) {
    switch (readWhole(text, value)) {
      case Whole::kOk:
        return true;
      case Whole::kNotAWholeNumber:
        problem = std::string("the ") + what + " " + quoted(text) +
                  " is not a whole number";
        return false;
      case Whole::kTooLarge:
        problem = std::string("the ") + what + " " + quoted(text) +
                  " is too large: the largest is 18446744073709551615";
        return false;
    }
    // Reached only for a value outside the three enumerators.
    return false;
  };
  if (!read(startText, "start", &region.start) ||
      !read(endText, "end", &region.end)) {
    return fail(problem);
  }
  // An equal start and end is accepted as an empty region.
  if (region.end < region.start) {
    return fail("the end " + std::to_string(region.end) +
                " is before the start " + std::to_string(region.start));
  }
  ++regionCount_;
  // A new name gets id names_.size(), and names_ and regions_ grow together, so one id indexes
  // both. A name with only empty regions is still a record.
  auto [at, added] = ids_.try_emplace(std::string(name), names_.size());
  if (added) {
    names_.emplace_back(name);
    regions_.emplace_back();
  }
  if (region.end > region.start) regions_[at->second].push_back(region);
  if (labelled_) {
    // A line without a label is a region of its own, named by its place.
    const std::string label = !labelText.empty()
                                  ? std::string(labelText)
                                  : std::string(name) + ":" +
                                        std::to_string(region.start) + "-" +
                                        std::to_string(region.end);
    // The label is registered even when its region is empty and is not stored.
    auto [labelAt, newLabel] = labelIds_.try_emplace(label, labels_.size());
    if (newLabel) labels_.push_back(label);
    // Keeps one list per record, including records first seen before keepLabels() was called.
    labelledRegions_.resize(regions_.size());
    if (region.end > region.start) {
      labelledRegions_[at->second].push_back(
          {region.start, region.end, labelAt->second});
    }
  }
  return true;
}

bool RegionSet::finish() {
  // A last line with no line feed is taken here, so errors in it report lineNo_ + 1 as usual.
  if (!failed_ && !line_.empty()) {
    if (!takeLine(line_)) return false;
    line_.clear();
    restSkipped_ = false;
    ++lineNo_;
  }
  if (failed_) return false;
  // Sorting by start lets one in-place pass merge overlapping and touching regions. For example,
  // [10,20), [20,30), [25,40) become [10,40).
  for (std::vector<Interval>& list : regions_) {
    std::sort(
        list.begin(), list.end(),
        [](const Interval& a, const Interval& b) { return a.start < b.start; });
    std::size_t kept = 0;
    for (const Interval& region : list) {
      if (kept > 0 && region.start <= list[kept - 1].end) {
        list[kept - 1].end = std::max(list[kept - 1].end, region.end);
      } else {
        list[kept++] = region;
      }
    }
    list.resize(kept);
    list.shrink_to_fit();
  }
  if (labelled_) mergeLabelled();
  return true;
}

void RegionSet::mergeLabelled() {
  // Every record gets a list, even one with no labelled lines.
  labelledRegions_.resize(regions_.size());
  for (std::vector<LabelledInterval>& list : labelledRegions_) {
    // Each label's regions merged as a set of their own: sorted by label,
    // then start; then all of them by start.
    std::sort(list.begin(), list.end(),
              [](const LabelledInterval& a, const LabelledInterval& b) {
                return a.label != b.label ? a.label < b.label
                                          : a.start < b.start;
              });
    std::size_t kept = 0;
    for (const LabelledInterval& region : list) {
      LabelledInterval* last = kept > 0 ? &list[kept - 1] : nullptr;
      if (last != nullptr && last->label == region.label &&
          region.start <= last->end) {
        last->end = std::max(last->end, region.end);
      } else {
        list[kept++] = region;
      }
    }
    list.resize(kept);
    list.shrink_to_fit();
    std::sort(list.begin(), list.end(),
              [](const LabelledInterval& a, const LabelledInterval& b) {
                // The label tiebreak gives equal starts a fixed order.
                return a.start != b.start ? a.start < b.start
                                          : a.label < b.label;
              });
    // The deepest overlap: regions open at once as the starts go by.
    std::vector<std::uint64_t> ends;
    // The sweep keeps the ends of regions still open. Half-open regions that only touch do not
    // overlap, hence <=. For example, A[0,10), B[5,15), C[10,20) give sizes 1, 2, 2. Each label's
    // regions are already merged, so every open region has a different label.
    for (const LabelledInterval& region : list) {
      ends.erase(std::remove_if(ends.begin(), ends.end(),
                                [&region](std::uint64_t end) {
                                  return end <= region.start;
                                }),
                 ends.end());
      ends.push_back(region.end);
      deepestOverlap_ = std::max(deepestOverlap_, ends.size());
    }
  }
}

std::size_t RegionSet::find(std::string_view name) const {
  const auto at = ids_.find(std::string(name));
  return at == ids_.end() ? NO_RECORD : at->second;
}

bool loadRegions(const char* path, RegionSet* regions, std::string* message,
                 int* openErrno) {
  if (openErrno != nullptr) *openErrno = 0;
  InputFile input;
  if (std::strcmp(path, STDIN_PATH) == 0) {
    input.open(ByteSource::ofDescriptor(STDIN_FILENO));
  } else if (!input.open(path)) {
    // errno is saved at once, before building the message can change it.
    const int error = errno;
    if (openErrno != nullptr) *openErrno = error;
    *message = std::string("Could not open regions file ") + path + ": " +
               std::strerror(error);
    return false;
  }
  const char* block = nullptr;
  std::size_t size = 0;
  bool wellFormed = true;
  while (wellFormed && input.nextBlock(&block, &size)) {
    wellFormed = regions->feed(block, size);
  }
  // A read fault is reported before malformed text. A fault can stop the loop early, leaving the
  // text cut short.
  input.close();
  if (input.fault() != InputFault::kNone) {
    *message = std::string("Could not read regions file ") + path + ": " +
               input.faultText();
    return false;
  }
  // The || short-circuits, so finish() is skipped once feed() has failed.
  if (!wellFormed || !regions->finish()) {
    *message = std::string("Regions file ") + path + ", line " +
               std::to_string(regions->errorLine()) + ": " + regions->error();
    return false;
  }
  return true;
}

}  // namespace gcwindow
