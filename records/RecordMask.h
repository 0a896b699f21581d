// RecordMask turns regions into non-base positions, record by record: every
// position inside a region of the exclude set, and, when there is an include
// set, every position outside all of its regions, is marked as not a base
// in the bit streams of a record's sequence, exactly as if it were an N. It
// also notes which of the sets' record names it has met, so that a run can
// say which regions named no record it read.
//
// Memory: the masked ranges of the current record (up to 32 bytes per
// region of that record) and one bit per record name of each set. The sets are
// only read: several RecordMasks, one per thread, may share them.
#ifndef GCWINDOW_RECORDS_RECORDMASK_H_
#define GCWINDOW_RECORDS_RECORDMASK_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "records/RegionSet.h"

namespace gcwindow {

class RecordMask {
 public:
  // Masks with the regions of `exclude` and outside those of `include`;
  // either may be null, and both must outlive this object.
  RecordMask(const RegionSet* exclude, const RegionSet* include);

  // Whether any set was given: without one, nothing is ever masked.
  bool active() const { return exclude_ != nullptr || include_ != nullptr; }

  // Starts the record called `name`, at its position 0.
  void startRecord(std::string_view name);

  // Masks the `count` positions of the current record from position `from`
  // on, given as bit streams from bit 0 of `gc` and `bad`: each masked
  // position gets its `bad` bit set and its `gc` bit cleared. Successive
  // calls must go forward through the record.
  void apply(std::uint64_t from, std::uint64_t count, std::uint64_t* gc,
             std::uint64_t* bad);

  // For each record name of the exclude (include) set, whether a record of
  // that name has been started; empty without that set.
  const std::vector<bool>& excludeMet() const { return excludeMet_; }
  const std::vector<bool>& includeMet() const { return includeMet_; }

  // Goes back to what excludeMet() and includeMet() were: a text handed
  // over and then dropped meets no name.
  void restoreMet(std::vector<bool> excludeMet, std::vector<bool> includeMet) {
    excludeMet_ = std::move(excludeMet);
    includeMet_ = std::move(includeMet);
  }

 private:
  const RegionSet* exclude_;
  const RegionSet* include_;
  std::vector<Interval> masked_;   // of the current record, sorted, disjoint
  std::size_t next_ = 0;           // the first range that may still apply
  std::vector<Interval> outside_;  // scratch: outside the included regions
  std::vector<bool> excludeMet_;
  std::vector<bool> includeMet_;
};

}  // namespace gcwindow

#endif  // GCWINDOW_RECORDS_RECORDMASK_H_
