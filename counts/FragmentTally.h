// FragmentTally counts what became of the records of one sample: how many
// were read, how many stood for a fragment, how many of those were counted,
// and why each of the others was skipped. It is a plain value that adds up,
// so the parts of a sample read apart, or several runs, give the sample's
// tally by +=.
//
// A record of an alignment file stands for a fragment unless it is the mate
// of a pair whose other record stands for it; every line of a fragments file
// stands for one. So fragments read = counted + the sum of the skips.
//
// Memory: a few dozen counters. A plain value; safe to read from several
// threads.
#ifndef GCWINDOW_COUNTS_FRAGMENTTALLY_H_
#define GCWINDOW_COUNTS_FRAGMENTTALLY_H_

#include <cstddef>
#include <cstdint>

namespace gcwindow {

// Why a fragment was not counted, in the order the reasons are judged: the
// first that applies is the one counted.
enum class SkipReason {
  kSecondary,      // a secondary alignment (0x100)
  kSupplementary,  // a supplementary alignment (0x800)
  kUnmapped,       // the read, or for a pair either mate, is unmapped
  kQcFail,         // the read failed quality checks (0x200)
  kDuplicate,      // marked duplicate (0x400), without keepDuplicates
  kLowMapq,        // mapping quality below the minimum
  kNotProperPair,  // mates on two records, not flagged proper (0x2), or TLEN 0
  kTooLong,        // longer than the longest fragment allowed
  kUnknownRecord,  // on a record that no genome file holds
  kPastRecord,     // reaching before the record's start or past its end
  kNotAcgt,        // holding a position that is not A/C/G/T, or is masked
};

constexpr std::size_t SKIP_REASONS = 11;

// The reason's name as the summary's column gives it: "secondary",
// "supplementary", "unmapped", "qc_fail", "duplicate", "low_mapq",
// "not_proper_pair", "too_long", "unknown_record", "past_record",
// "not_acgt".
const char* skipReasonName(SkipReason reason);

struct FragmentTally {
  std::uint64_t records = 0;  // records (or lines) read
  std::uint64_t mates = 0;    // records standing for no fragment of their own
  std::uint64_t counted = 0;  // fragments counted
  std::uint64_t skipped[SKIP_REASONS] = {};  // by SkipReason

  void skip(SkipReason reason) { ++skipped[static_cast<std::size_t>(reason)]; }
  std::uint64_t skips(SkipReason reason) const {
    return skipped[static_cast<std::size_t>(reason)];
  }

  // The records that stood for a fragment: counted plus every skip.
  std::uint64_t fragmentsRead() const;

  FragmentTally& operator+=(const FragmentTally& other);
  bool operator==(const FragmentTally& other) const;
};

}  // namespace gcwindow

#endif  // GCWINDOW_COUNTS_FRAGMENTTALLY_H_
