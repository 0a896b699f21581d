/*
 * Tests the string-keyed lists and hash tables for pointer, int, long long, float and double
 * values through one set of typed tests, where each Kind names the list, table, value type,
 * distinct samples and no-value result. A list keeps parallel arrays of key copies and values
 * holding num entries. A table hashes the key to a bucket, creates a list there on first use and
 * counts entries in numEntries. Hashtable adds a shared-keys mode set by setLowMem, in which
 * keys() hands out the stored strings themselves and releasing them falls to the caller. Leaks and
 * double releases show in the sanitizer run, not in assertions.
 */
#include "tables/Hashtable.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// The operations take `char*` keys but only read them.
char* K(const char* key) { return const_cast<char*>(key); }

// Copies the value's bytes into a zeroed 64-bit word, so a 4-byte value leaves the other bytes
// zero; comparing bits lets NaN and the stored markers compare exactly, where == on NaN is always
// false.
template <class T>
std::uint64_t bitsOf(T value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof value);
  return bits;
}

// The keys of `table` from `keys()`, as strings; releases the copies.
template <class Table>
std::vector<std::string> takeKeys(Table& table) {
  // n is read before the call because keys() returns an array of numEntries strings with no length
  // of its own; in normal mode each string and the array are the caller's to release.
  const int n = table.numEntries;
  char** keys = table.keys();
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(keys[i]);
    delete[] keys[i];
  }
  delete[] keys;
  return out;
}

using Keys = std::vector<std::string>;

// One value type with its list and table, distinct sample values that are not
// the marker, and the no-value result written out by hand.
int gPointees[4];

struct PointerKind {
  using List = Hashlist;
  using Table = Hashtable;
  using Value = void*;
  static Value sample(int i) { return &gPointees[i]; }
  static Value none() { return nullptr; }
};
struct IntKind {
  using List = Intlist;
  using Table = Inttable;
  using Value = int;
  // Samples 7, 4, 1 and -2, none equal to the marker.
  static Value sample(int i) { return 7 - 3 * i; }
  static Value none() { return -1080706050; }
};
struct LongIntKind {
  using List = LongIntlist;
  using Table = LongInttable;
  using Value = long long;
  // Above 2^32, so a value cut to 32 bits would not compare equal.
  static Value sample(int i) { return (1LL << 40) + i; }
  // The int marker widened, so its high 32 bits are all ones.
  static Value none() { return -1080706050LL; }
};
struct FloatKind {
  using List = Floatlist;
  using Table = Floattable;
  using Value = float;
  static Value sample(int i) { return 0.5f + i; }
  static Value none() { return -12300000256.0f; }
};
struct DoubleKind {
  using List = Doublelist;
  using Table = Doubletable;
  using Value = double;
  static Value sample(int i) { return -2.25 * (i + 1); }
  static Value none() { return -1.23e100; }
};

using Kinds =
    ::testing::Types<PointerKind, IntKind, LongIntKind, FloatKind, DoubleKind>;

struct KindNames {
  template <class Kind>
  static std::string GetName(int) {
    // Each is_same_v is a constant, so exactly one branch applies; any other Kind is named Double.
    if (std::is_same_v<Kind, PointerKind>) return "Pointer";
    if (std::is_same_v<Kind, IntKind>) return "Int";
    if (std::is_same_v<Kind, LongIntKind>) return "LongInt";
    if (std::is_same_v<Kind, FloatKind>) return "Float";
    return "Double";
  }
};

TEST(Markers, HaveTheirFixedBitPatterns) {
  EXPECT_EQ(-1080706050, EMPTY_INT);
  EXPECT_EQ(0xBF95BBFEu, bitsOf(EMPTY_INT));
  // Widening EMPTY_INT to long long sign-extends it, which is why this pattern begins with eight F
  // digits.
  EXPECT_EQ(0xFFFFFFFFBF95BBFEu, bitsOf(static_cast<long long>(EMPTY_INT)));
  EXPECT_EQ(-12300000256.0, static_cast<double>(EMPTY_FLOAT));
  EXPECT_EQ(0xD03748C7u, bitsOf(EMPTY_FLOAT));
  EXPECT_EQ(0xD4B67E7640250F2Cu, bitsOf(EMPTY_DOUBLE));
}

TEST(Copystrhash, MakesAFreshCopyOrNullForNull) {
  char source[] = "chr7";
  char* copy = nullptr;
  // copystrhash takes its destination by reference and allocates a new array, released here with
  // delete[].
  copystrhash(copy, source);
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(source, copy);
  source[0] = 'X';
  EXPECT_STREQ("chr7", copy);
  delete[] copy;

  char* dst = source;
  // dst points at a stack array, and the null source only overwrites the pointer with null.
  copystrhash(dst, nullptr);
  EXPECT_EQ(nullptr, dst);
}

// ---------------------------------------------------------------- lists

template <class Kind>
class BucketList : public ::testing::Test {};
TYPED_TEST_SUITE(BucketList, Kinds, KindNames);

TYPED_TEST(BucketList, DefaultListIsEmptyAndFindsNothing) {
  using Kind = TypeParam;
  typename Kind::List list;
  EXPECT_EQ(0, list.num);
  EXPECT_EQ(nullptr, list.values);
  EXPECT_EQ(nullptr, list.keyStrings);
  // A default list has no arrays, and search and remove answer the no-value result without
  // touching them.
  EXPECT_EQ(Kind::none(), list.search(K("a")));
  EXPECT_EQ(Kind::none(), list.remove(K("a")));
  EXPECT_EQ(0, list.num);
}

TYPED_TEST(BucketList, FirstInsertIntoEmptyListAppendsOneEntry) {
  using Kind = TypeParam;
  typename Kind::List list;
  // insert returns 1 when a key is added, 0 when an existing key's value is replaced, and -1 for a
  // null key.
  EXPECT_EQ(1, list.insert(Kind::sample(0), K("chr1")));
  EXPECT_EQ(1, list.num);
  EXPECT_STREQ("chr1", list.keyStrings[0]);
  EXPECT_EQ(Kind::sample(0), list.values[0]);
  EXPECT_EQ(Kind::sample(0), list.search(K("chr1")));
}

TYPED_TEST(BucketList, StoresItsOwnCopyOfEveryKey) {
  using Kind = TypeParam;
  char first[] = "chr1";
  char second[] = "chr2";
  typename Kind::List list(Kind::sample(0), first);
  list.insert(Kind::sample(1), second);
  EXPECT_NE(first, list.keyStrings[0]);
  EXPECT_NE(second, list.keyStrings[1]);
  std::strcpy(first, "xxx");
  std::strcpy(second, "yyy");
  EXPECT_EQ(2, list.num);
  EXPECT_EQ(Kind::sample(0), list.search(K("chr1")));
  EXPECT_EQ(Kind::sample(1), list.search(K("chr2")));
  EXPECT_EQ(Kind::none(), list.search(first));
}

TYPED_TEST(BucketList, InsertOfPresentKeyReplacesOnlyTheValue) {
  using Kind = TypeParam;
  typename Kind::List list(Kind::sample(0), K("a"));
  list.insert(Kind::sample(1), K("b"));
  // The array and string pointers are kept to show that a replacement reallocates and copies
  // nothing.
  const auto* values = list.values;
  char** keyStrings = list.keyStrings;
  char* storedA = list.keyStrings[0];

  EXPECT_EQ(0, list.insert(Kind::sample(2), K("a")));
  EXPECT_EQ(2, list.num);
  EXPECT_EQ(values, list.values);
  EXPECT_EQ(keyStrings, list.keyStrings);
  EXPECT_EQ(storedA, list.keyStrings[0]);
  EXPECT_EQ(Kind::sample(2), list.search(K("a")));
  EXPECT_EQ(Kind::sample(1), list.search(K("b")));
}

TYPED_TEST(BucketList, ComparesKeysByteForByte) {
  using Kind = TypeParam;
  typename Kind::List list;
  // The empty string is a valid key, and a prefix such as "chr" is distinct from "chr1".
  const char* keys[] = {"chr1", "CHR1", "chr", ""};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(1, list.insert(Kind::sample(i), K(keys[i]))) << keys[i];
  }
  EXPECT_EQ(4, list.num);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Kind::sample(i), list.search(K(keys[i]))) << keys[i];
  }
  EXPECT_EQ(Kind::none(), list.search(K("chr10")));
  EXPECT_EQ(Kind::none(), list.search(K("Chr1")));
}

TYPED_TEST(BucketList, RemoveMovesLaterEntriesDownAndVacatesTheLastSlot) {
  using Kind = TypeParam;
  const char* keys[] = {"a", "b", "c"};
  // Removes each position in turn from a fresh list of three. Later entries shift down one slot,
  // the arrays keep their size, and the freed last slot holds a null key and the marker. Bits are
  // compared so the float markers match exactly.
  for (int removed = 0; removed < 3; ++removed) {
    SCOPED_TRACE(keys[removed]);
    typename Kind::List list;
    for (int i = 0; i < 3; ++i) list.insert(Kind::sample(i), K(keys[i]));

    EXPECT_EQ(Kind::sample(removed), list.remove(K(keys[removed])));
    ASSERT_EQ(2, list.num);
    int slot = 0;
    for (int i = 0; i < 3; ++i) {
      if (i == removed) continue;
      EXPECT_STREQ(keys[i], list.keyStrings[slot]);
      EXPECT_EQ(Kind::sample(i), list.values[slot]);
      ++slot;
    }
    EXPECT_EQ(nullptr, list.keyStrings[2]);
    EXPECT_EQ(bitsOf(Kind::none()), bitsOf(list.values[2]));
    EXPECT_EQ(Kind::none(), list.search(K(keys[removed])));
  }
}

TYPED_TEST(BucketList, RemoveOfAbsentKeyChangesNothing) {
  using Kind = TypeParam;
  typename Kind::List list(Kind::sample(0), K("a"));
  char* storedA = list.keyStrings[0];
  EXPECT_EQ(Kind::none(), list.remove(K("b")));
  EXPECT_EQ(Kind::none(), list.remove(K("")));
  EXPECT_EQ(1, list.num);
  EXPECT_EQ(storedA, list.keyStrings[0]);
  EXPECT_EQ(Kind::sample(0), list.values[0]);
}

TYPED_TEST(BucketList,
           RemovingTheOnlyEntryLeavesAVacantSlotUntilTheNextInsert) {
  using Kind = TypeParam;
  typename Kind::List list(Kind::sample(0), K("a"));
  EXPECT_EQ(Kind::sample(0), list.remove(K("a")));
  EXPECT_EQ(0, list.num);
  // The arrays survive num reaching zero, and the next insert fills slot 0 again.
  ASSERT_NE(nullptr, list.keyStrings);
  EXPECT_EQ(nullptr, list.keyStrings[0]);
  EXPECT_EQ(bitsOf(Kind::none()), bitsOf(list.values[0]));

  EXPECT_EQ(1, list.insert(Kind::sample(1), K("a")));
  EXPECT_EQ(1, list.num);
  EXPECT_EQ(Kind::sample(1), list.search(K("a")));
}

// A stored marker makes search unable to tell the key from an absent one, yet remove still finds
// it and num drops to 0.
TYPED_TEST(BucketList, StoredMarkerReadsLikeAnAbsentKeyButIsRemoved) {
  using Kind = TypeParam;
  typename Kind::List list;
  EXPECT_EQ(1, list.insert(Kind::none(), K("m")));
  EXPECT_EQ(1, list.num);
  EXPECT_EQ(Kind::none(), list.search(K("m")));
  EXPECT_EQ(Kind::none(), list.remove(K("m")));
  EXPECT_EQ(0, list.num);
}

TYPED_TEST(BucketList, NullKeyIsNeverStored) {
  using Kind = TypeParam;
  // Constructing with a null key leaves an empty list.
  typename Kind::List empty(Kind::sample(0), nullptr);
  EXPECT_EQ(0, empty.num);

  typename Kind::List list(Kind::sample(0), K("a"));
  EXPECT_EQ(-1, list.insert(Kind::sample(1), nullptr));
  EXPECT_EQ(1, list.num);
  EXPECT_EQ(Kind::none(), list.search(nullptr));
  EXPECT_EQ(Kind::none(), list.remove(nullptr));
  EXPECT_EQ(1, list.num);
  EXPECT_EQ(Kind::sample(0), list.search(K("a")));
}

TEST(LongIntlist, KeepsValuesBeyond32BitsWhole) {
  const long long big = (1LL << 40) + 5;
  LongIntlist list(big, K("k"));
  EXPECT_EQ(big, list.search(K("k")));
  // The absent result is EMPTY_INT sign-extended to 64 bits.
  EXPECT_EQ(0xFFFFFFFFBF95BBFEu, bitsOf(list.search(K("absent"))));
  EXPECT_EQ(big, list.remove(K("k")));
  EXPECT_EQ(0xFFFFFFFFBF95BBFEu, bitsOf(list.values[0]));
}

TEST(Hashlist, InNormalModeReleasesEveryKeyStringItDrops) {
  // Left unreleased, these strings would show as leaks in the sanitizer run.
  Hashlist list(&gPointees[0], K("a"));
  list.insert(&gPointees[1], K("b"));
  list.insert(&gPointees[2], K("c"));
  EXPECT_EQ(0, list.lowMem);
  // In normal mode remove releases "b", and the destructor releases "a" and "c".
  EXPECT_EQ(&gPointees[1], list.remove(K("b")));
}

TEST(Hashlist, InSharedKeysModeReleasesNoKeyString) {
  char* taken[3];
  {
    Hashlist list(&gPointees[0], K("a"));
    list.insert(&gPointees[1], K("b"));
    // lowMem is set on the list directly; from here on its removes and destructor release no key
    // string, while insert still copies.
    list.lowMem = 1;
    list.insert(&gPointees[2], K("c"));  // copied in every mode
    // These pointers outlive the list and are released below, each once.
    for (int i = 0; i < 3; ++i) taken[i] = list.keyStrings[i];

    EXPECT_EQ(&gPointees[0], list.remove(K("a")));
    EXPECT_STREQ("a", taken[0]);  // still alive after the remove
  }
  // The destructor released only the arrays: the strings are the caller's.
  const char* expected[] = {"a", "b", "c"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(expected[i], taken[i]);
    delete[] taken[i];
  }
}

TEST(Hashlist, NeverReleasesWhatItsValuesPointTo) {
  int* pointee = new int(42);
  {
    Hashlist list(pointee, K("a"));
    list.insert(pointee, K("b"));
    list.remove(K("a"));
  }
  EXPECT_EQ(42, *pointee);
  delete pointee;
}

// ---------------------------------------------------------------- tables

template <class Kind>
class Table : public ::testing::Test {};
TYPED_TEST_SUITE(Table, Kinds, KindNames);

TYPED_TEST(Table, TablesAndListsCannotBeCopied) {
  using List = typename TypeParam::List;
  using T = typename TypeParam::Table;
  static_assert(!std::is_copy_constructible_v<List>);
  static_assert(!std::is_copy_assignable_v<List>);
  static_assert(!std::is_copy_constructible_v<T>);
  static_assert(!std::is_copy_assignable_v<T>);
}

// The hashes follow h = h * 65 + c from 5381 over signed chars, wrapping modulo 2^32. For example,
// "a" is 5381 * 65 + 97 = 349862, which lands in bucket 349862 % 100000 = 49862, and "\xE9" counts
// as -23, giving 349742.
TYPED_TEST(Table, HashesKeysWithMultiplier65AndSignedBytes) {
  struct Row {
    const char* key;
    unsigned int hash;
    int bucket;  // of 100000
  };
  const Row rows[] = {
      {"", 5381u, 5381},
      {"a", 349862u, 49862},
      {"A", 349830u, 49830},
      {"abc", 1478173419u, 73419},
      {"\xE9", 349742u, 49742},  // as 233 it would be 349998
      {"\xFF\xFF", 22734659u, 34659},
      {"abcdefgh", 2812639017u, 39017},  // wrapped, above 2^31
      {"chr10_random", 3361427843u, 27843},
  };
  typename TypeParam::Table table;
  // The default table has 100000 buckets.
  EXPECT_EQ(100000, table.numBuckets);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bucket);
    EXPECT_EQ(row.hash, table.hashfunc(K(row.key)));
    // The key lands in the bucket of the unsigned remainder.
    table.insert(TypeParam::sample(0), K(row.key));
    ASSERT_NE(nullptr, table.buckets[row.bucket]);
    EXPECT_STREQ(row.key, table.buckets[row.bucket]->keyStrings[0]);
  }
}

TYPED_TEST(Table, StartsEmpty) {
  typename TypeParam::Table table(7);
  EXPECT_EQ(7, table.numBuckets);
  EXPECT_EQ(0, table.numEntries);
  for (int b = 0; b < 7; ++b) EXPECT_EQ(nullptr, table.buckets[b]);
  // Even an empty table returns an array, which the caller still releases.
  char** keys = table.keys();
  EXPECT_NE(nullptr, keys);
  delete[] keys;
}

TYPED_TEST(Table, InsertCountsNewKeysAndReplacesTheValueOfPresentOnes) {
  using Kind = TypeParam;
  typename Kind::Table table(3);
  EXPECT_EQ(1, table.insert(Kind::sample(0), K("a")));
  EXPECT_EQ(1, table.numEntries);
  EXPECT_EQ(1, table.insert(Kind::sample(1), K("b")));
  EXPECT_EQ(2, table.numEntries);
  EXPECT_EQ(0, table.insert(Kind::sample(2), K("a")));
  EXPECT_EQ(2, table.numEntries);
  EXPECT_EQ(Kind::sample(2), table.search(K("a")));
  EXPECT_EQ(Kind::sample(1), table.search(K("b")));
}

TYPED_TEST(Table, AbsentKeysGiveTheNoValueResultAndChangeNothing) {
  using Kind = TypeParam;
  typename Kind::Table empty;
  EXPECT_EQ(Kind::none(), empty.search(K("abc")));
  EXPECT_EQ(Kind::none(), empty.remove(K("abc")));
  EXPECT_EQ(nullptr, empty.buckets[73419]);  // the bucket of "abc"

  // An absent key whose bucket has a list.
  typename Kind::Table one(1);
  one.insert(Kind::sample(0), K("a"));
  EXPECT_EQ(Kind::none(), one.search(K("b")));
  EXPECT_EQ(Kind::none(), one.remove(K("b")));
  EXPECT_EQ(1, one.numEntries);
  EXPECT_EQ(1, one.buckets[0]->num);
}

// keys() walks buckets in index order and each list in slot order. Removing "a" shifts "c" and "b"
// down, and re-adding "a" appends it last. For the wide table, buckets 39017 < 49862 < 73419 give
// the order abcdefgh, a, abc.
TYPED_TEST(Table, ListsKeysByBucketThenInInsertionOrder) {
  using Kind = TypeParam;
  typename Kind::Table single(1);
  for (const char* key : {"d", "a", "c", "b"}) {
    single.insert(Kind::sample(0), K(key));
  }
  single.remove(K("a"));
  single.insert(Kind::sample(1), K("d"));  // replacing does not move a key
  single.insert(Kind::sample(2), K("a"));  // added again: comes last
  EXPECT_EQ(Keys({"d", "c", "b", "a"}), takeKeys(single));

  // Buckets 73419, 49862 and 39017 of 100000.
  typename Kind::Table wide;
  for (const char* key : {"abc", "a", "abcdefgh"}) {
    wide.insert(Kind::sample(0), K(key));
  }
  EXPECT_EQ(Keys({"abcdefgh", "a", "abc"}), takeKeys(wide));
}

// Removing the stored marker returns the no-value result yet lowers the count from 3 to 2; a
// second remove finds nothing and leaves it at 2, so the count follows what left, not the returned
// value.
TYPED_TEST(Table, RemoveLowersTheCountExactlyWhenAnEntryLeaves) {
  using Kind = TypeParam;
  typename Kind::Table table(2);
  table.insert(Kind::sample(0), K("a"));
  table.insert(Kind::none(), K("marker"));
  table.insert(Kind::sample(1), K("b"));

  EXPECT_EQ(Kind::none(), table.remove(K("marker")));
  EXPECT_EQ(2, table.numEntries);
  EXPECT_EQ(Kind::none(), table.remove(K("marker")));
  EXPECT_EQ(2, table.numEntries);
  EXPECT_EQ(Kind::sample(0), table.remove(K("a")));
  EXPECT_EQ(1, table.numEntries);
  EXPECT_EQ(Keys({"b"}), takeKeys(table));
}

// A bucket's list is kept with num 0 after its last entry leaves, and the next key in that bucket
// reuses it.
TYPED_TEST(Table, EmptiedBucketKeepsItsListForTheNextKey) {
  using Kind = TypeParam;
  typename Kind::Table table(1);
  table.insert(Kind::sample(0), K("a"));
  auto* list = table.buckets[0];
  EXPECT_EQ(Kind::sample(0), table.remove(K("a")));
  EXPECT_EQ(0, table.numEntries);
  ASSERT_EQ(list, table.buckets[0]);
  EXPECT_EQ(0, list->num);

  EXPECT_EQ(1, table.insert(Kind::sample(1), K("b")));
  EXPECT_EQ(list, table.buckets[0]);
  EXPECT_EQ(1, table.numEntries);
}

// Counts of 0, -1 and INT_MIN all become one bucket, so both keys share the list in bucket 0.
TYPED_TEST(Table, BucketCountBelowOneIsTakenAsOne) {
  using Kind = TypeParam;
  for (int count : {0, -1, INT_MIN}) {
    SCOPED_TRACE(count);
    typename Kind::Table table(count);
    EXPECT_EQ(1, table.numBuckets);
    EXPECT_EQ(1, table.insert(Kind::sample(0), K("abcdefgh")));
    EXPECT_EQ(1, table.insert(Kind::sample(1), K("abc")));
    EXPECT_EQ(2, table.buckets[0]->num);
    EXPECT_EQ(Kind::sample(0), table.search(K("abcdefgh")));
  }
}

// init drops every list and key but keeps the bucket count, after which the table works as new.
TYPED_TEST(Table, InitReleasesWhatTheTableHeldAndStartsAgain) {
  using Kind = TypeParam;
  typename Kind::Table table(4);
  table.insert(Kind::sample(0), K("a"));
  table.insert(Kind::sample(1), K("b"));
  table.remove(K("a"));
  table.init();  // the sanitizer run reports anything left behind
  EXPECT_EQ(4, table.numBuckets);
  EXPECT_EQ(0, table.numEntries);
  for (int b = 0; b < 4; ++b) EXPECT_EQ(nullptr, table.buckets[b]);
  EXPECT_EQ(Kind::none(), table.search(K("b")));
  EXPECT_EQ(1, table.insert(Kind::sample(2), K("b")));
}

// A null key returns -1 and creates no list, while "" is a real key and is counted.
TYPED_TEST(Table, NullKeyIsNeverStored) {
  using Kind = TypeParam;
  typename Kind::Table table(1);
  EXPECT_EQ(-1, table.insert(Kind::sample(0), nullptr));
  EXPECT_EQ(0, table.numEntries);
  EXPECT_EQ(nullptr, table.buckets[0]);
  table.insert(Kind::sample(0), K(""));
  EXPECT_EQ(Kind::none(), table.search(nullptr));
  EXPECT_EQ(Kind::none(), table.remove(nullptr));
  EXPECT_EQ(1, table.numEntries);
}

TEST(LongInttable, KeepsValuesBeyond32BitsWhole) {
  const long long big = (1LL << 40) + 5;
  LongInttable table;
  table.insert(big, K("k"));
  EXPECT_EQ(big, table.search(K("k")));
  EXPECT_EQ(big, table.remove(K("k")));
  EXPECT_EQ(0, table.numEntries);
  EXPECT_EQ(0xFFFFFFFFBF95BBFEu, bitsOf(table.search(K("k"))));
}

// Near -1.23e10 one float step is 1024, so the first three values are one step below and one and
// two steps above EMPTY_FLOAT. Each remove returns the exact bits and lowers the count by one, NaN
// included.
TEST(Floattable, RemoveCountsValuesNearTheMarkerAndNaNAsEntries) {
  const float values[] = {
      -12300001280.0f,  // just below EMPTY_FLOAT
      -12299999232.0f,  // just above it
      -12299998208.0f,  // two steps above
      std::nanf(""),
  };
  Floattable table(1);
  const char* keys[] = {"below", "above", "above2", "nan"};
  for (int i = 0; i < 4; ++i) table.insert(values[i], K(keys[i]));
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(keys[i]);
    EXPECT_EQ(bitsOf(values[i]), bitsOf(table.remove(K(keys[i]))));
    EXPECT_EQ(3 - i, table.numEntries);
  }
}

// Buckets of 4 by hash: k0 k4 k8 k13 k17 -> 0, k1 k5 k9 k10 -> 1,
// k2 k6 -> 2, k3 -> 3.
TEST(Floattable, StatsSortsBucketsByListLength) {
  struct Row {
    const char* name;
    std::vector<const char*> inserted;
    std::vector<const char*> removed;
    const char* expected;
  };
  // stats writes to stderr how many buckets have no list, a list of one, of two to four, and of
  // more than four. In the second row bucket 0 gets five keys, bucket 1 four, bucket 3 one and
  // bucket 2 none. In the last row bucket 2 keeps an emptied list, which counts under 1 together
  // with bucket 3.
  const Row rows[] = {
      {"NoKey", {}, {}, "Stats:\nNULL: 4\n1: 0\n2-4: 0\n>4: 0\n"},
      {"OneOfEachLength",
       {"k3", "k1", "k5", "k9", "k10", "k0", "k4", "k8", "k13", "k17"},
       {},
       "Stats:\nNULL: 1\n1: 1\n2-4: 1\n>4: 1\n"},
      {"EmptiedListCountsAsOne",
       {"k2", "k6", "k3"},
       {"k2", "k6"},
       "Stats:\nNULL: 2\n1: 2\n2-4: 0\n>4: 0\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Floattable table(4);
    for (const char* key : row.inserted) table.insert(1.0f, K(key));
    for (const char* key : row.removed) table.remove(K(key));
    ::testing::internal::CaptureStderr();
    table.stats();
    EXPECT_EQ(row.expected, ::testing::internal::GetCapturedStderr());
  }
}

TEST(Floattable, StatsOfADefaultTableCountsEveryBucketEmpty) {
  Floattable table;
  ::testing::internal::CaptureStderr();
  table.stats();
  EXPECT_EQ("Stats:\nNULL: 100000\n1: 0\n2-4: 0\n>4: 0\n",
            ::testing::internal::GetCapturedStderr());
}

// ------------------------------------------------- Hashtable's shared keys

TEST(Hashtable, SetLowMemReachesEveryListAndListsMadeLater) {
  Hashtable table(4);
  table.insert(nullptr, K("k0"));  // bucket 0
  table.insert(nullptr, K("k1"));  // bucket 1
  // setLowMem changes the existing lists and also marks lists created later, such as bucket 2's;
  // bucket 3 never gets one.
  table.setLowMem(1);
  table.insert(nullptr, K("k2"));  // bucket 2, a new list
  EXPECT_EQ(1, table.lowMem);
  for (int b = 0; b < 3; ++b) EXPECT_EQ(1, table.buckets[b]->lowMem) << b;
  EXPECT_EQ(nullptr, table.buckets[3]);

  table.setLowMem(0);
  for (int b = 0; b < 3; ++b) EXPECT_EQ(0, table.buckets[b]->lowMem) << b;
}

TEST(Hashtable, InNormalModeKeysHandsOutFreshCopies) {
  Hashtable table(1);
  table.insert(&gPointees[0], K("a"));
  table.insert(&gPointees[1], K("b"));
  char** keys = table.keys();
  for (int i = 0; i < 2; ++i) {
    // Normal-mode keys() copies each string, so the returned strings and the stored keys are
    // separate allocations.
    EXPECT_NE(table.buckets[0]->keyStrings[i], keys[i]);
    EXPECT_STREQ(table.buckets[0]->keyStrings[i], keys[i]);
    delete[] keys[i];
  }
  delete[] keys;
  EXPECT_EQ(&gPointees[0], table.search(K("a")));
  EXPECT_EQ(&gPointees[1], table.search(K("b")));
}

TEST(Hashtable, InSharedKeysModeTheCallerReleasesTheKeyStrings) {
  char** first = nullptr;
  char** second = nullptr;
  {
    Hashtable table(1);
    table.insert(&gPointees[0], K("a"));
    table.insert(&gPointees[1], K("b"));
    table.setLowMem(1);
    table.insert(&gPointees[2], K("c"));  // copied, then shared like the rest
    ASSERT_EQ(3, table.numEntries);
    // In shared mode each keys() call returns a new array holding the table's own string pointers,
    // so both arrays point at the same three strings.
    first = table.keys();
    second = table.keys();
    EXPECT_NE(first, second);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(table.buckets[0]->keyStrings[i], first[i]);
      EXPECT_EQ(first[i], second[i]);
    }

    // remove leaves "a" allocated, still reachable through first.
    EXPECT_EQ(&gPointees[0], table.remove(K("a")));
    EXPECT_EQ(2, table.numEntries);
    EXPECT_STREQ("a", first[0]);  // removed but not released
    EXPECT_EQ(&gPointees[2], table.search(K("c")));
  }
  // The table is gone and released none of the strings.
  const char* expected[] = {"a", "b", "c"};
  // Each string is released once through first; second needs only its array released.
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(expected[i], first[i]);
    delete[] first[i];
  }
  delete[] first;
  delete[] second;
}

TEST(Hashtable, LeavingSharedKeysModeHandsTheStringsBackToTheTable) {
  Hashtable table(2);
  table.insert(nullptr, K("a"));
  table.setLowMem(1);
  table.insert(nullptr, K("b"));
  char** keys = table.keys();
  delete[] keys;  // only the array: the strings are still the table's
  // Turning the mode off gives the strings back to the table, so its remove and destructor release
  // them.
  table.setLowMem(0);
  EXPECT_EQ(nullptr, table.remove(K("a")));  // releases "a"
  EXPECT_EQ(1, table.numEntries);
  // The destructor releases "b"; the sanitizer run reports a leak or a double
  // release.
}

TEST(Hashtable, InitLeavesSharedKeysMode) {
  Hashtable table(2);
  table.setLowMem(1);
  // init resets lowMem to 0, and lists created afterwards start in normal mode.
  table.init();
  EXPECT_EQ(0, table.lowMem);
  table.insert(nullptr, K("a"));
  EXPECT_EQ(0, table.buckets[table.hashfunc(K("a")) % 2]->lowMem);
}

TEST(Hashtable, NeverReleasesWhatItsValuesPointTo) {
  int* pointee = new int(42);
  {
    Hashtable table(1);
    table.insert(pointee, K("a"));
    table.insert(pointee, K("b"));
    // Neither this remove nor the destructor releases the pointee.
    EXPECT_EQ(pointee, table.remove(K("a")));
  }
  EXPECT_EQ(42, *pointee);
  delete pointee;
}

}  // namespace
