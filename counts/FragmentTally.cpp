/*
 * Names the skip reasons for the summary and gives FragmentTally its field-by-field sum, fragment
 * count and equality, so that tallies of a sample's parts combine into one.
 */
#include "counts/FragmentTally.h"

namespace gcwindow {

const char* skipReasonName(SkipReason reason) {
  switch (reason) {
    case SkipReason::kSecondary:
      return "secondary";
    case SkipReason::kSupplementary:
      return "supplementary";
    case SkipReason::kUnmapped:
      return "unmapped";
    case SkipReason::kQcFail:
      return "qc_fail";
    case SkipReason::kDuplicate:
      return "duplicate";
    case SkipReason::kLowMapq:
      return "low_mapq";
    case SkipReason::kNotProperPair:
      return "not_proper_pair";
    case SkipReason::kTooLong:
      return "too_long";
    case SkipReason::kUnknownRecord:
      return "unknown_record";
    case SkipReason::kPastRecord:
      return "past_record";
    case SkipReason::kNotAcgt:
      return "not_acgt";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer; it gives
  // the empty name.
  return "";
}

std::uint64_t FragmentTally::fragmentsRead() const {
  // records and mates are left out, since a mate stands for no fragment of its own.
  std::uint64_t sum = counted;
  for (const std::uint64_t n : skipped) sum += n;
  return sum;
}

FragmentTally& FragmentTally::operator+=(const FragmentTally& other) {
  records += other.records;
  mates += other.mates;
  counted += other.counted;
  // Adds each reason's own counter, so per-reason skips stay apart after merging.
  for (std::size_t r = 0; r < SKIP_REASONS; ++r) skipped[r] += other.skipped[r];
  return *this;
}

bool FragmentTally::operator==(const FragmentTally& other) const {
  if (records != other.records || mates != other.mates ||
      counted != other.counted) {
    return false;
  }
  for (std::size_t r = 0; r < SKIP_REASONS; ++r) {
    if (skipped[r] != other.skipped[r]) return false;
  }
  return true;
}

}  // namespace gcwindow
