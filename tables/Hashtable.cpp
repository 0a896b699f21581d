#include "tables/Hashtable.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

// The five lists and the five tables differ only in their value type, their
// no-value result and the shared-keys mode of Hashlist and Hashtable. Each
// operation is therefore written once below, as a template over the list or
// table class, and the members of every class delegate to it.

namespace {

template <class List>
using ValueOf = std::remove_pointer_t<decltype(List::values)>;

template <class Table>
using ListOf =
    std::remove_pointer_t<std::remove_pointer_t<decltype(Table::buckets)>>;

template <class Value>
constexpr Value noValue();
template <>
constexpr void* noValue<void*>() {
  return nullptr;
}
template <>
constexpr int noValue<int>() {
  return EMPTY_INT;
}
template <>
constexpr long long noValue<long long>() {
  return EMPTY_INT;
}
template <>
constexpr float noValue<float>() {
  return EMPTY_FLOAT;
}
template <>
constexpr double noValue<double>() {
  return EMPTY_DOUBLE;
}

// Only a Hashlist and a Hashtable have the shared-keys flag `lowMem`.
template <class T>
constexpr bool kHasLowMem =
    std::is_same_v<T, Hashlist> || std::is_same_v<T, Hashtable>;

// Index of the first entry whose key equals `key`, or -1.
template <class List>
int findKey(const List& list, const char* key) {
  for (int i = 0; i < list.num; ++i) {
    if (std::strcmp(key, list.keyStrings[i]) == 0) return i;
  }
  return -1;
}

template <class List>
void initList(List& list) {
  list.num = 0;
  list.values = nullptr;
  list.keyStrings = nullptr;
  if constexpr (kHasLowMem<List>) list.lowMem = 0;
}

template <class List>
int insertIntoList(List& list, ValueOf<List> value, char* key) {
  if (key == nullptr) return -1;
  const int i = findKey(list, key);
  if (i >= 0) {
    list.values[i] = value;
    return 0;
  }
  // Memory is exact: every new key replaces both arrays by arrays one entry
  // longer. Both are made before anything changes, so a failure leaves the
  // list as it was.
  const int n = list.num;
  std::unique_ptr<ValueOf<List>[]> values(new ValueOf<List>[n + 1]);
  char** keyStrings = new char*[n + 1];
  if (n > 0) {  // the arrays of an empty list may be null
    std::memcpy(values.get(), list.values, n * sizeof(values[0]));
    std::memcpy(keyStrings, list.keyStrings, n * sizeof(keyStrings[0]));
  }
  delete[] list.values;
  delete[] list.keyStrings;
  list.values = values.release();
  list.keyStrings = keyStrings;
  // Should the key copy fail, the new slot stays vacant like any slot past
  // `num`, and the list still holds its earlier entries.
  list.values[n] = noValue<ValueOf<List>>();
  list.keyStrings[n] = nullptr;
  copystrhash(list.keyStrings[n], key);
  list.values[n] = value;
  list.num = n + 1;
  return 1;
}

// Whether the list releases the key strings it drops.
template <class List>
bool releasesKeys(const List& list) {
  if constexpr (kHasLowMem<List>) {
    return list.lowMem == 0;
  } else {
    return true;
  }
}

template <class List>
ValueOf<List> searchList(const List& list, const char* key) {
  if (key == nullptr) return noValue<ValueOf<List>>();
  const int i = findKey(list, key);
  return i >= 0 ? list.values[i] : noValue<ValueOf<List>>();
}

template <class List>
ValueOf<List> removeFromList(List& list, const char* key) {
  if (key == nullptr) return noValue<ValueOf<List>>();
  const int i = findKey(list, key);
  if (i < 0) return noValue<ValueOf<List>>();
  const ValueOf<List> value = list.values[i];
  if (releasesKeys(list)) delete[] list.keyStrings[i];
  const int last = list.num - 1;
  for (int j = i; j < last; ++j) {
    list.values[j] = list.values[j + 1];
    list.keyStrings[j] = list.keyStrings[j + 1];
  }
  // The arrays keep their length; the freed slot reads as unused.
  list.values[last] = noValue<ValueOf<List>>();
  list.keyStrings[last] = nullptr;
  list.num = last;
  return value;
}

template <class List>
void releaseList(List& list) {
  if (list.keyStrings != nullptr) {
    if (releasesKeys(list)) {
      for (int i = 0; i < list.num; ++i) delete[] list.keyStrings[i];
    }
    delete[] list.keyStrings;
    list.keyStrings = nullptr;
  }
  delete[] list.values;
  list.values = nullptr;
}

unsigned int hashKey(const char* key) {
  unsigned int h = 5381;
  for (const char* p = key; *p != '\0'; ++p) {
    // Bytes above 127 count as negative, as a signed char reads them.
    h = h * 65 + static_cast<unsigned int>(static_cast<signed char>(*p));
  }
  return h;
}

template <class Table>
ListOf<Table>*& bucketOf(Table& table, const char* key) {
  return table
      .buckets[hashKey(key) % static_cast<unsigned int>(table.numBuckets)];
}

template <class Table>
void releaseTable(Table& table) {
  if (table.buckets == nullptr) return;
  for (int b = 0; b < table.numBuckets; ++b) {
    delete table.buckets[b];
    table.buckets[b] = nullptr;
  }
  delete[] table.buckets;
  table.buckets = nullptr;
  table.numEntries = 0;
}

template <class Table>
void initTable(Table& table) {
  releaseTable(table);
  if constexpr (kHasLowMem<Table>) table.lowMem = 0;
  if (table.numBuckets < 1) table.numBuckets = 1;
  table.buckets = new ListOf<Table>*[table.numBuckets]();
  table.numEntries = 0;
}

// Fields first, then init(), so that init() finds no bucket array to release.
template <class Table>
void constructTable(Table& table, int numBuckets) {
  table.numBuckets = numBuckets;
  table.numEntries = 0;
  table.buckets = nullptr;
  initTable(table);
}

template <class Table>
int insertIntoTable(Table& table, ValueOf<ListOf<Table>> value, char* key) {
  if (key == nullptr) return -1;
  ListOf<Table>*& list = bucketOf(table, key);
  if (list != nullptr) {
    const int added = list->insert(value, key);
    table.numEntries += added;
    return added;
  }
  // Should the list's constructor throw, the new-expression releases the
  // list's own storage and the destructor has released its arrays, so the
  // bucket simply stays empty.
  list = new ListOf<Table>(value, key);
  if constexpr (kHasLowMem<Table>) list->lowMem = table.lowMem;
  ++table.numEntries;
  return 1;
}

template <class Table>
ValueOf<ListOf<Table>> searchTable(Table& table, char* key) {
  if (key == nullptr) return noValue<ValueOf<ListOf<Table>>>();
  ListOf<Table>* list = bucketOf(table, key);
  if (list == nullptr) return noValue<ValueOf<ListOf<Table>>>();
  return list->search(key);
}

template <class Table>
ValueOf<ListOf<Table>> removeFromTable(Table& table, char* key) {
  if (key == nullptr) return noValue<ValueOf<ListOf<Table>>>();
  ListOf<Table>* list = bucketOf(table, key);
  if (list == nullptr) return noValue<ValueOf<ListOf<Table>>>();
  // The count follows the list, not the value: a stored no-value marker is
  // still an entry.
  const int before = list->num;
  const ValueOf<ListOf<Table>> value = list->remove(key);
  table.numEntries -= before - list->num;
  return value;
}

// A key listing being filled. Should a copy fail half way, the destructor
// releases the array and the copies made so far.
struct KeyListing {
  char** keys;
  int filled = 0;
  bool ownsStrings;

  ~KeyListing() {
    if (keys == nullptr) return;
    if (ownsStrings) {
      for (int k = 0; k < filled; ++k) delete[] keys[k];
    }
    delete[] keys;
  }
  char** release() {
    char** done = keys;
    keys = nullptr;
    return done;
  }
};

template <class Table>
char** listKeys(const Table& table) {
  bool shared = false;
  if constexpr (kHasLowMem<Table>) shared = table.lowMem != 0;
  KeyListing listing{new char*[table.numEntries], 0, !shared};
  for (int b = 0; b < table.numBuckets; ++b) {
    const ListOf<Table>* list = table.buckets[b];
    if (list == nullptr) continue;
    for (int j = 0; j < list->num; ++j) {
      char*& slot = listing.keys[listing.filled];
      if (shared) {
        slot = list->keyStrings[j];
      } else {
        copystrhash(slot, list->keyStrings[j]);
      }
      ++listing.filled;
    }
  }
  return listing.release();
}

}  // namespace

void copystrhash(char*& dst, char* src) {
  if (src == nullptr) {
    dst = nullptr;
    return;
  }
  const std::size_t bytes = std::strlen(src) + 1;
  char* copy = new char[bytes];
  std::memcpy(copy, src, bytes);
  dst = copy;
}

// A list from a value and a key is an empty list given one insert. Once the
// delegated constructor has run the list is complete, so should the insert
// throw, the destructor releases whatever the insert had made.
#define GCWINDOW_DEFINE_LIST(List, Value)                          \
  List::List() { initList(*this); }                                \
  List::List(Value value, char* key) : List() {                    \
    insertIntoList(*this, value, key);                             \
  }                                                                \
  List::~List() { releaseList(*this); }                            \
  int List::insert(Value value, char* key) {                       \
    return insertIntoList(*this, value, key);                      \
  }                                                                \
  Value List::search(char* key) { return searchList(*this, key); } \
  Value List::remove(char* key) { return removeFromList(*this, key); }

#define GCWINDOW_DEFINE_TABLE(Table, Value)                              \
  Table::Table() : Table(DEFAULT_NUM_BUCKETS) {}                         \
  Table::Table(int count) { constructTable(*this, count); }              \
  Table::~Table() { releaseTable(*this); }                               \
  unsigned int Table::hashfunc(char* key) { return hashKey(key); }       \
  void Table::init() { initTable(*this); }                               \
  int Table::insert(Value value, char* key) {                            \
    return insertIntoTable(*this, value, key);                           \
  }                                                                      \
  Value Table::search(char* key) { return searchTable(*this, key); }     \
  Value Table::remove(char* key) { return removeFromTable(*this, key); } \
  char** Table::keys() { return listKeys(*this); }

GCWINDOW_DEFINE_LIST(Hashlist, void*)
GCWINDOW_DEFINE_LIST(Intlist, int)
GCWINDOW_DEFINE_LIST(LongIntlist, long long)
GCWINDOW_DEFINE_LIST(Floatlist, float)
GCWINDOW_DEFINE_LIST(Doublelist, double)

GCWINDOW_DEFINE_TABLE(Hashtable, void*)
GCWINDOW_DEFINE_TABLE(Inttable, int)
GCWINDOW_DEFINE_TABLE(LongInttable, long long)
GCWINDOW_DEFINE_TABLE(Floattable, float)
GCWINDOW_DEFINE_TABLE(Doubletable, double)

#undef GCWINDOW_DEFINE_LIST
#undef GCWINDOW_DEFINE_TABLE

void Hashtable::setLowMem(int flag) {
  lowMem = flag;
  for (int b = 0; b < numBuckets; ++b) {
    if (buckets[b] != nullptr) buckets[b]->lowMem = flag;
  }
}

void Floattable::stats() {
  int empty = 0;
  int single = 0;  // lists of at most one entry, emptied ones included
  int few = 0;     // 2 to 4 entries
  int many = 0;    // more than 4 entries
  for (int b = 0; b < numBuckets; ++b) {
    const Floatlist* list = buckets[b];
    if (list == nullptr) {
      ++empty;
    } else if (list->num <= 1) {
      ++single;
    } else if (list->num <= 4) {
      ++few;
    } else {
      ++many;
    }
  }
  std::fprintf(stderr, "Stats:\nNULL: %d\n1: %d\n2-4: %d\n>4: %d\n", empty,
               single, few, many);
}
