/*
 * Builds, for each record, a sorted list of disjoint position ranges to mask: every exclude region
 * of that record's name, and every gap around its include regions. apply then sets those
 * positions' `bad` bits and clears their `gc` bits, block by block. next_ moves only forward, so
 * startRecord must come before any apply for a record, and blocks must arrive in position order.
 */
#include "records/RecordMask.h"

#include <algorithm>

namespace gcwindow {
namespace {

// The last gap outside the include regions runs to this end, since the record's length is not
// known when it starts.
constexpr std::uint64_t RECORD_END = UINT64_MAX;

// Sets bits [from, to) of `bad` and clears them in `gc`.
void maskBits(std::uint64_t from, std::uint64_t to, std::uint64_t* gc,
              std::uint64_t* bad) {
  while (from < to) {
    const std::uint64_t word = from >> 6;
    const unsigned offset = from & 63;
    // From 60 to 70: word 0 gets bits 60–63 (span 4), then word 1 gets bits 0–5. A full span of 64
    // is built apart, because shifting by 64 is undefined.
    const std::uint64_t span = std::min<std::uint64_t>(64 - offset, to - from);
    const std::uint64_t bits =
        (span == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << span) - 1)
        << offset;
    bad[word] |= bits;
    gc[word] &= ~bits;
    from += span;
  }
}

}  // namespace

RecordMask::RecordMask(const RegionSet* exclude, const RegionSet* include)
    : exclude_(exclude), include_(include) {
  if (exclude_ != nullptr) excludeMet_.assign(exclude_->recordCount(), false);
  if (include_ != nullptr) includeMet_.assign(include_->recordCount(), false);
}

void RecordMask::startRecord(std::string_view name) {
  // Cleared even when no set is given, so apply finds no ranges.
  masked_.clear();
  next_ = 0;
  if (!active()) return;
  // Outside the included regions: the gaps between them, and all the record
  // when it has none.
  std::vector<Interval>& outside = outside_;
  outside.clear();
  // With includes [10,20) and [30,40), the outside is [0,10), [20,30), [40,end); a record named in
  // no include set is masked whole.
  if (include_ != nullptr) {
    const std::size_t id = include_->find(name);
    std::uint64_t from = 0;
    if (id != RegionSet::NO_RECORD) {
      includeMet_[id] = true;
      for (const Interval& region : include_->regions(id)) {
        if (region.start > from) outside.push_back({from, region.start});
        from = region.end;
      }
    }
    outside.push_back({from, RECORD_END});
  }
  const std::vector<Interval> none;
  const std::vector<Interval>* inside = &none;
  if (exclude_ != nullptr) {
    const std::size_t id = exclude_->find(name);
    if (id != RegionSet::NO_RECORD) {
      excludeMet_[id] = true;
      inside = &exclude_->regions(id);
    }
  }
  // The union of the two sorted lists, merged.
  std::merge(
      outside.begin(), outside.end(), inside->begin(), inside->end(),
      std::back_inserter(masked_),
      [](const Interval& a, const Interval& b) { return a.start < b.start; });
  // Coalesces in place; touching ranges join too, so [0,10) and [10,15) become [0,15).
  std::size_t kept = 0;
  for (const Interval& range : masked_) {
    if (kept > 0 && range.start <= masked_[kept - 1].end) {
      masked_[kept - 1].end = std::max(masked_[kept - 1].end, range.end);
    } else {
      masked_[kept++] = range;
    }
  }
  masked_.resize(kept);
}

void RecordMask::apply(std::uint64_t from, std::uint64_t count,
                       std::uint64_t* gc, std::uint64_t* bad) {
  const std::uint64_t to = from + count;
  while (next_ < masked_.size() && masked_[next_].end <= from) ++next_;
  for (std::size_t i = next_; i < masked_.size() && masked_[i].start < to;
       ++i) {
    // Bit offsets are relative to `from`: a range [5,12) with from 8 masks bits 0–3.
    maskBits(std::max(masked_[i].start, from) - from,
             std::min(masked_[i].end, to) - from, gc, bad);
  }
}

}  // namespace gcwindow
