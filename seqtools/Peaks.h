// Peak records and the per-chromosome collection that holds them.
//
// A Peak is a record of four 32-bit values and two strings that it owns. A
// ChrPeaks holds pointers to the Peak records of one chromosome in an array
// that grows 10000 slots at a time; it owns every record handed to it, sorts
// the records by `firstValue` and releases them, with their strings, when it
// is destroyed.
//
// A record handed to a collection must come from single new, since the
// collection releases it with single delete; strings and the pointer array are
// made with array new and released with array delete. Each class owns raw
// storage, so neither can be copied or assigned. No locks: a collection and its
// records are used by one thread at a time.
#ifndef GCWINDOW_SEQTOOLS_PEAKS_H_
#define GCWINDOW_SEQTOOLS_PEAKS_H_

#include <cstdint>

class Peak {
 public:
  // A record holding -1, -1, 0 and 0 and no strings.
  Peak();

  // A record holding the three integers and a zero, with its own copies of
  // both strings. The caller's strings stay the caller's. A null string leaves
  // the matching text null.
  // @param firstText   copied into `firstText`
  // @param secondText  copied into `secondText`
  // @param firstValue  stored in `firstValue`, the value records sort by
  // @param secondValue stored in `secondValue`
  // @param thirdValue  stored in `thirdValue`
  Peak(char* firstText, char* secondText, int firstValue, int secondValue,
       int thirdValue);

  Peak(const Peak&) = delete;
  Peak& operator=(const Peak&) = delete;

  // Releases both strings.
  ~Peak();

  // The value records are ordered by; -1 by default.
  std::int32_t firstValue;
  // A value the record's user gives meaning to; -1 by default.
  std::int32_t secondValue;
  // A value the record's user gives meaning to; 0 by default.
  std::int32_t thirdValue;
  // A value the record's user gives meaning to; 0 after either constructor.
  std::int32_t fourthValue;
  // Owned copies (array new) of the constructor's strings; null when none.
  char* firstText;
  char* secondText;
};

class ChrPeaks {
 public:
  // Slots the pointer array starts with and grows by.
  static constexpr int PEAK_SLOTS_STEP = 10000;

  // An empty collection with no array yet.
  ChrPeaks();

  ChrPeaks(const ChrPeaks&) = delete;
  ChrPeaks& operator=(const ChrPeaks&) = delete;

  // Releases every held record (single delete), which releases its strings,
  // then the array. Null slots are skipped.
  ~ChrPeaks();

  // Appends `peak`, which must come from single new, and owns it from then on.
  // The pointer itself is stored, with no check for null or for a record
  // already held. If a larger array can't be allocated, std::bad_alloc passes
  // on, the collection is unchanged and `peak` is still the caller's.
  void addPeak(Peak* peak);

  // Reorders the held pointers by ascending `firstValue` with qsort and
  // comparePeaks; the records themselves do not move. Records with equal
  // values may end in any order; null pointers end up last.
  void sortPeaks();

  // The held records, in slots 0 to `numPeaks` - 1; null until the first
  // addPeak. The slots from `numPeaks` on hold nothing meaningful.
  Peak** peaks;
  // Number of records held.
  std::int32_t numPeaks;
  // Number of slots in `peaks`, a multiple of PEAK_SLOTS_STEP; 0 while there is
  // no array. Always more than `numPeaks` once the array exists.
  std::int32_t maxPeaks;
};

// Orders two elements of a Peak pointer array, as qsort passes them: returns
// -1, 0 or 1 as the first record's `firstValue` is less than, equal to or
// greater than the second's. A null record pointer comes after every record,
// and two null pointers are equal.
int comparePeaks(const void* a, const void* b);

#endif  // GCWINDOW_SEQTOOLS_PEAKS_H_
