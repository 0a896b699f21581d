#include "seqtools/Peaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Every record and collection made here is released at the end of its test,
// so the sanitizer build also checks ownership: a leaked record or string, a
// double release or a single delete of an array fails the test.

namespace {

// Callers use the fields directly, so their types and order are part of the
// interface, as are the signatures below.
static_assert(std::is_same_v<decltype(Peak::firstValue), std::int32_t>);
static_assert(std::is_same_v<decltype(Peak::secondValue), std::int32_t>);
static_assert(std::is_same_v<decltype(Peak::thirdValue), std::int32_t>);
static_assert(std::is_same_v<decltype(Peak::fourthValue), std::int32_t>);
static_assert(std::is_same_v<decltype(Peak::firstText), char*>);
static_assert(std::is_same_v<decltype(Peak::secondText), char*>);
static_assert(offsetof(Peak, firstValue) < offsetof(Peak, secondValue) &&
              offsetof(Peak, secondValue) < offsetof(Peak, thirdValue) &&
              offsetof(Peak, thirdValue) < offsetof(Peak, fourthValue) &&
              offsetof(Peak, fourthValue) < offsetof(Peak, firstText) &&
              offsetof(Peak, firstText) < offsetof(Peak, secondText));
static_assert(std::is_same_v<decltype(ChrPeaks::peaks), Peak**>);
static_assert(std::is_same_v<decltype(ChrPeaks::numPeaks), std::int32_t>);
static_assert(std::is_same_v<decltype(ChrPeaks::maxPeaks), std::int32_t>);
static_assert(offsetof(ChrPeaks, peaks) < offsetof(ChrPeaks, numPeaks) &&
              offsetof(ChrPeaks, numPeaks) < offsetof(ChrPeaks, maxPeaks));
static_assert(std::is_constructible_v<Peak, char*, char*, int, int, int>);
static_assert(
    std::is_same_v<decltype(&comparePeaks), int (*)(const void*, const void*)>);
static_assert(
    std::is_same_v<decltype(std::declval<ChrPeaks&>().addPeak(nullptr)), void>);

// Each owns raw storage, so a copy would release it twice.
static_assert(!std::is_copy_constructible_v<Peak> &&
              !std::is_copy_assignable_v<Peak>);
static_assert(!std::is_copy_constructible_v<ChrPeaks> &&
              !std::is_copy_assignable_v<ChrPeaks>);

// A record whose texts are built from `value` in a buffer that goes away when
// this returns, so the record must hold copies.
Peak* newPeak(int value) {
  std::string name = "peak" + std::to_string(value);
  std::string chr = "chr1";
  return new Peak(&chr[0], &name[0], value, 0, 0);
}

std::vector<int> firstValues(const ChrPeaks& chr) {
  std::vector<int> values;
  for (int i = 0; i < chr.numPeaks; ++i) {
    values.push_back(chr.peaks[i]->firstValue);
  }
  return values;
}

TEST(Peak, DefaultRecordHoldsMarkerValuesAndNoTexts) {
  Peak peak;
  EXPECT_EQ(-1, peak.firstValue);
  EXPECT_EQ(-1, peak.secondValue);
  EXPECT_EQ(0, peak.thirdValue);
  EXPECT_EQ(0, peak.fourthValue);
  EXPECT_EQ(nullptr, peak.firstText);
  EXPECT_EQ(nullptr, peak.secondText);
}

TEST(Peak, KeepsTheIntegersAndItsOwnCopiesOfTheStrings) {
  char* first = new char[5];
  std::strcpy(first, "chr7");
  char* second = new char[1];
  second[0] = '\0';
  Peak peak(first, second, 5, 7, 9);

  EXPECT_EQ(5, peak.firstValue);
  EXPECT_EQ(7, peak.secondValue);
  EXPECT_EQ(9, peak.thirdValue);
  EXPECT_EQ(0, peak.fourthValue);
  EXPECT_NE(first, peak.firstText);
  EXPECT_NE(second, peak.secondText);

  // The caller's strings stay the caller's: changing and releasing them
  // leaves the record's copies as they were.
  first[3] = 'X';
  delete[] first;
  delete[] second;
  EXPECT_STREQ("chr7", peak.firstText);
  EXPECT_STREQ("", peak.secondText);
}

TEST(Peak, NullStringLeavesItsTextNull) {
  char a[] = "a";
  char b[] = "b";
  struct Row {
    char* first;
    char* second;
    const char* expectedFirst;
    const char* expectedSecond;
  };
  const Row rows[] = {
      {nullptr, b, nullptr, "b"},
      {a, nullptr, "a", nullptr},
      {nullptr, nullptr, nullptr, nullptr},
  };
  for (const Row& row : rows) {
    Peak peak(row.first, row.second, 1, 2, 3);
    // EXPECT_STREQ takes two null pointers as equal, and null as unlike "".
    EXPECT_STREQ(row.expectedFirst, peak.firstText);
    EXPECT_STREQ(row.expectedSecond, peak.secondText);
    EXPECT_EQ(1, peak.firstValue);
  }
}

TEST(ChrPeaks, NewCollectionHasNoArrayAndSortingItChangesNothing) {
  ChrPeaks chr;
  EXPECT_EQ(nullptr, chr.peaks);
  EXPECT_EQ(0, chr.numPeaks);
  EXPECT_EQ(0, chr.maxPeaks);
  chr.sortPeaks();
  EXPECT_EQ(nullptr, chr.peaks);
  EXPECT_EQ(0, chr.numPeaks);
  EXPECT_EQ(0, chr.maxPeaks);
}

TEST(ChrPeaks, GrowsByTenThousandSlotsWhenAnAdditionWouldFillTheLastOne) {
  struct Checkpoint {
    int additions;
    int maxPeaks;
  };
  const Checkpoint checkpoints[] = {
      {1, 10000},     {9999, 10000},  {10000, 20000},
      {19999, 20000}, {20000, 30000}, {30001, 40000},
  };
  ChrPeaks chr;
  std::vector<Peak*> added;
  Peak** array = nullptr;
  int slots = 0;
  for (const Checkpoint& c : checkpoints) {
    while (static_cast<int>(added.size()) < c.additions) {
      Peak* peak = newPeak(static_cast<int>(added.size()));
      chr.addPeak(peak);
      added.push_back(peak);
      ASSERT_EQ(static_cast<int>(added.size()), chr.numPeaks);
      ASSERT_LT(chr.numPeaks, chr.maxPeaks);  // a slot is always free
    }
    SCOPED_TRACE("after " + std::to_string(c.additions) + " additions");
    EXPECT_EQ(c.maxPeaks, chr.maxPeaks);
    // The array is replaced exactly when it grows, and the replacement holds
    // every record added so far, in the order added.
    EXPECT_EQ(slots != chr.maxPeaks, array != chr.peaks);
    EXPECT_TRUE(std::equal(added.begin(), added.end(), chr.peaks));
    array = chr.peaks;
    slots = chr.maxPeaks;
  }
}

TEST(ChrPeaks, SortOrdersRecordsByFirstValueIncludingTheExtremes) {
  ChrPeaks chr;
  Peak* five = newPeak(5);
  Peak* minusThree = newPeak(-3);
  Peak* largest = newPeak(INT_MAX);
  Peak* smallest = newPeak(INT_MIN);
  Peak* zero = newPeak(0);
  for (Peak* peak : {five, minusThree, largest, smallest, zero}) {
    chr.addPeak(peak);
  }
  chr.sortPeaks();
  // Only the pointers move: each record keeps its own values and texts.
  const std::vector<Peak*> expected = {smallest, minusThree, zero, five,
                                       largest};
  ASSERT_EQ(5, chr.numPeaks);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), chr.peaks));
  EXPECT_EQ(-3, minusThree->firstValue);
  EXPECT_STREQ("peak-3", minusThree->secondText);
}

TEST(ChrPeaks, SortMatchesAnIndependentSortOfRandomValues) {
  std::mt19937 rng(20261213);
  std::uniform_int_distribution<int> few(-20, 20);  // many equal values
  std::uniform_int_distribution<int> any(INT_MIN, INT_MAX);
  ChrPeaks chr;
  std::vector<int> values;
  std::vector<Peak*> added;
  for (int i = 0; i < 12345; ++i) {
    const int value = i % 3 == 0 ? any(rng) : few(rng);
    Peak* peak = new Peak;
    peak->firstValue = value;
    chr.addPeak(peak);
    values.push_back(value);
    added.push_back(peak);
  }
  chr.sortPeaks();
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, firstValues(chr));
  // The same records are held, each once.
  std::vector<Peak*> held(chr.peaks, chr.peaks + chr.numPeaks);
  std::sort(held.begin(), held.end());
  std::sort(added.begin(), added.end());
  EXPECT_EQ(added, held);
}

TEST(ChrPeaks, SortPutsNullSlotsLastAndReleaseSkipsThem) {
  ChrPeaks chr;
  for (Peak* peak : {newPeak(3), static_cast<Peak*>(nullptr), newPeak(1),
                     static_cast<Peak*>(nullptr), newPeak(2)}) {
    chr.addPeak(peak);
  }
  chr.sortPeaks();
  ASSERT_EQ(5, chr.numPeaks);
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(nullptr, chr.peaks[i]);
    EXPECT_EQ(i + 1, chr.peaks[i]->firstValue);
  }
  EXPECT_EQ(nullptr, chr.peaks[3]);
  EXPECT_EQ(nullptr, chr.peaks[4]);
}

TEST(ComparePeaks, ReturnsTheSignOfTheFirstValueOrderWithNullLast) {
  Peak low;
  low.firstValue = INT_MIN;
  Peak minusOne;
  Peak zero;
  zero.firstValue = 0;
  Peak high;
  high.firstValue = INT_MAX;
  Peak highToo;
  highToo.firstValue = INT_MAX;
  struct Row {
    const char* name;
    Peak* a;
    Peak* b;
    int expected;
  };
  const Row rows[] = {
      {"-1 < 0", &minusOne, &zero, -1},
      {"0 > -1", &zero, &minusOne, 1},
      {"min < max", &low, &high, -1},
      {"max > min", &high, &low, 1},
      {"max == max", &high, &highToo, 0},
      {"same record", &low, &low, 0},
      {"null after a record", nullptr, &low, 1},
      {"record before null", &high, nullptr, -1},
      {"null == null", nullptr, nullptr, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.expected, comparePeaks(&row.a, &row.b));
  }
}

}  // namespace
