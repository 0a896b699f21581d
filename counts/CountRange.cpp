/*
 * Holds the span of a GcHistogram from its first to its last nonzero count, with the position
 * where that span starts. countRangeOf copies the span, takeCountRange copies it and zeroes it in
 * the histogram, and the two addCountRange overloads add a span back into a histogram or merge it
 * into a running sum, widening the sum as needed.
 */
#include "counts/CountRange.h"

#include <algorithm>

namespace gcwindow {

std::uint64_t CountRange::total() const {
  std::uint64_t sum = 0;
  for (const std::uint64_t c : counts) sum += c;
  return sum;
}

CountRange countRangeOf(const GcHistogram& histogram) {
  CountRange range;
  range.fragLen = histogram.fragLen();
  const std::uint64_t* const counts = histogram.counts();
  const std::uint64_t* const end = counts + histogram.size();
  const std::uint64_t* const low =
      std::find_if(counts, end, [](std::uint64_t c) { return c != 0; });
  // An all-zero histogram gives an empty range with first left at 0.
  if (low == end) return range;
  const std::uint64_t* high = end;
  while (high[-1] == 0) --high;
  range.first = static_cast<std::uint64_t>(low - counts);
  range.counts.assign(low, high);
  return range;
}

CountRange takeCountRange(GcHistogram* histogram) {
  CountRange range = countRangeOf(*histogram);
  // Only the copied span is zeroed, so the histogram ends with all zeros.
  std::fill_n(histogram->counts() + range.first, range.counts.size(), 0);
  return range;
}

void addCountRange(const CountRange& range, GcHistogram* histogram) {
  // The range's span, first plus its size, must lie within the histogram's counts; nothing here
  // checks that.
  std::uint64_t* const counts = histogram->counts() + range.first;
  for (std::size_t i = 0; i < range.counts.size(); ++i) {
    counts[i] += range.counts[i];
  }
}

void addCountRange(const CountRange& range, CountRange* sum) {
  if (range.counts.empty()) return;
  if (sum->counts.empty()) {
    sum->first = range.first;
    sum->counts = range.counts;
    return;
  }
  // For example, a sum covering 5 to 7 and a range covering 3 to 4 give first 3 and end 8. Two
  // zeros are inserted at the front, the size becomes 5, and the range adds in at offset 0.
  const std::uint64_t first = std::min(sum->first, range.first);
  const std::uint64_t end = std::max(sum->first + sum->counts.size(),
                                     range.first + range.counts.size());
  if (first < sum->first) {
    sum->counts.insert(sum->counts.begin(), sum->first - first, 0);
    sum->first = first;
  }
  sum->counts.resize(end - first, 0);
  for (std::size_t i = 0; i < range.counts.size(); ++i) {
    sum->counts[range.first - first + i] += range.counts[i];
  }
}

}  // namespace gcwindow
