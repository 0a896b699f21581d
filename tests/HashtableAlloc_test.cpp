// What the tables and lists leave behind when an allocation fails. This
// program replaces the global operator new and delete, so that a test can make
// the n-th allocation from now throw std::bad_alloc; it is kept apart from
// Hashtable_test so that those tests run on the sanitizer's own allocator.
// Leaks on the failure paths show in the sanitizer run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "tables/Hashtable.h"

namespace {

// Allocations left before the one that fails; -1 when none is to fail.
long gAllocsBeforeFailure = -1;

}  // namespace

void* operator new(std::size_t size) {
  if (gAllocsBeforeFailure == 0) {
    gAllocsBeforeFailure = -1;
    throw std::bad_alloc();
  }
  if (gAllocsBeforeFailure > 0) --gAllocsBeforeFailure;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

char* K(const char* key) { return const_cast<char*>(key); }

// Runs `op` with the first allocation failing, then the second, and so on,
// calling `check` after each failure, until `op` runs through. Returns the
// number of allocations that were made to fail.
template <class Op, class Check>
int failEachAllocationOf(Op op, Check check) {
  for (int n = 0;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    bool threw = false;
    gAllocsBeforeFailure = n;
    try {
      op();
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    gAllocsBeforeFailure = -1;
    if (!threw) return n;
    check();
  }
}

TEST(ListAllocation, FailedInsertLeavesTheEntriesAsTheyWere) {
  Intlist list(1, K("a"));
  list.insert(2, K("b"));
  const int failures =
      failEachAllocationOf([&] { list.insert(3, K("c")); },
                           [&] {
                             ASSERT_EQ(2, list.num);
                             EXPECT_EQ(1, list.search(K("a")));
                             EXPECT_EQ(2, list.search(K("b")));
                             EXPECT_EQ(EMPTY_INT, list.search(K("c")));
                           });
  EXPECT_EQ(3, failures);  // value array, key array, key copy
  EXPECT_EQ(3, list.num);
  EXPECT_EQ(3, list.search(K("c")));
}

TEST(ListAllocation, FailedConstructionLeaksNothing) {
  Hashlist* made = nullptr;
  const int failures =
      failEachAllocationOf([&] { made = new Hashlist(nullptr, K("a")); },
                           [&] { EXPECT_EQ(nullptr, made); });
  EXPECT_EQ(4, failures);  // the list, value array, key array, key copy
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(1, made->num);
  delete made;
}

TEST(TableAllocation, FailedInsertLeavesTheBucketAndCountAsTheyWere) {
  Inttable table(1);
  const int intoEmptyBucket =
      failEachAllocationOf([&] { table.insert(1, K("a")); },
                           [&] {
                             EXPECT_EQ(nullptr, table.buckets[0]);
                             EXPECT_EQ(0, table.numEntries);
                           });
  EXPECT_EQ(4, intoEmptyBucket);

  const int intoList =
      failEachAllocationOf([&] { table.insert(2, K("b")); },
                           [&] {
                             EXPECT_EQ(1, table.numEntries);
                             EXPECT_EQ(1, table.buckets[0]->num);
                             EXPECT_EQ(1, table.search(K("a")));
                           });
  EXPECT_EQ(3, intoList);
  EXPECT_EQ(2, table.numEntries);
}

TEST(TableAllocation, FailedKeysLeavesTheTableAsItWas) {
  Inttable table(2);
  for (const char* key : {"a", "b", "c"}) table.insert(7, K(key));
  char** keys = nullptr;
  const int failures =
      failEachAllocationOf([&] { keys = table.keys(); },
                           [&] {
                             EXPECT_EQ(nullptr, keys);
                             EXPECT_EQ(3, table.numEntries);
                             EXPECT_EQ(7, table.search(K("b")));
                           });
  EXPECT_EQ(4, failures);  // the array and three copies
  for (int i = 0; i < 3; ++i) delete[] keys[i];
  delete[] keys;
}

TEST(TableAllocation, SharedKeysListingMakesOnlyTheArray) {
  Hashtable table(2);
  for (const char* key : {"a", "b", "c"}) table.insert(nullptr, K(key));
  table.setLowMem(1);
  char** keys = nullptr;
  const int failures = failEachAllocationOf([&] { keys = table.keys(); },
                                            [&] { EXPECT_EQ(nullptr, keys); });
  EXPECT_EQ(1, failures);
  delete[] keys;
  table.setLowMem(0);  // the table releases its strings again
}

TEST(TableAllocation, FailedInitLeavesNoBucketArray) {
  Hashtable table(3);
  table.insert(nullptr, K("a"));
  table.setLowMem(1);
  char** shared = table.keys();
  gAllocsBeforeFailure = 0;
  EXPECT_THROW(table.init(), std::bad_alloc);
  EXPECT_EQ(nullptr, table.buckets);
  EXPECT_EQ(0, table.lowMem);
  EXPECT_EQ(0, table.numEntries);  // what it held was released first
  EXPECT_STREQ("a", shared[0]);    // but not the shared key string
  delete[] shared[0];
  delete[] shared;

  table.init();
  EXPECT_EQ(3, table.numBuckets);
  EXPECT_EQ(1, table.insert(nullptr, K("a")));
}

TEST(TableAllocation, FailedConstructionThrows) {
  gAllocsBeforeFailure = 0;
  EXPECT_THROW(Floattable table(5), std::bad_alloc);
}

}  // namespace
