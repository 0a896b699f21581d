// String-keyed hash tables and the bucket lists they are made of.
//
// Five tables map NUL-terminated string keys to values of one type each:
// Hashtable (untyped pointers), Inttable (int), LongInttable (long long),
// Floattable (float) and Doubletable (double). A table is a fixed array of
// buckets, chosen when the table is made and never grown; each occupied bucket
// holds one bucket list of the table's value type (Hashlist, Intlist,
// LongIntlist, Floatlist, Doublelist) with every key that hashes to it. A
// bucket list keeps its entries in two parallel arrays of exactly `num`
// entries, one of values and one of key strings, in the order in which the
// keys first came, and is searched from the front.
//
// Keys are compared byte for byte (strcmp). The operations only read the
// caller's key: every stored key is a copy made with new[] at its length plus
// one byte, so the caller may change or release its key right after a call. A
// null key is never stored: `insert` returns -1 and `search` and `remove`
// return the no-value result. Values are stored as given; a Hashtable never
// releases what its values point to.
//
// An absent key reads as the class's no-value result: null, EMPTY_INT,
// EMPTY_INT as a 64-bit value, EMPTY_FLOAT or EMPTY_DOUBLE. These are ordinary
// values too, so a stored marker cannot be told from an absent key by `search`.
//
// Memory: arrays and key strings are allocated with new[], lists with new; each
// object's destructor releases what it owns. An allocation failure passes to
// the caller as std::bad_alloc and leaks nothing; nothing else is thrown. No
// locks: each table or list is used by one thread at a time. Tables and lists
// can't be copied.
#ifndef GCWINDOW_TABLES_HASHTABLE_H_
#define GCWINDOW_TABLES_HASHTABLE_H_

// No-value markers: what `search` and `remove` of the int, long long, float
// and double classes return for an absent key, and what `remove` leaves in
// the value slot it vacates. EMPTY_INT is 0xBF95BBFE (0xFFFFFFFFBF95BBFE as a
// long long), EMPTY_FLOAT is -12300000256 (0xD03748C7), the float nearest
// -1.23e10, and EMPTY_DOUBLE is -1.23e100 (0xD4B67E7640250F2C).
inline constexpr int EMPTY_INT = -1080706050;
inline constexpr float EMPTY_FLOAT = -1.23e10f;
inline constexpr double EMPTY_DOUBLE = -1.23e100;

// Buckets of a table made by a default constructor.
inline constexpr int DEFAULT_NUM_BUCKETS = 100000;

// Sets `dst` to a new[] copy of `src`, terminating NUL included, or to null
// when `src` is null. The copy belongs to the caller.
void copystrhash(char*& dst, char* src);

// A small map from string keys to untyped pointers, grown by exactly one entry
// per new key. Entries 0 to num - 1 are in use, in the order their keys were
// first inserted. After a `remove` the arrays are longer than `num`: each slot
// from `num` on holds a null key and a null value, until the next new key
// replaces both arrays by arrays of exactly num + 1 entries.
//
// The list owns both arrays and, while `lowMem` is 0, every key string it
// holds. With `lowMem` non-zero (shared-keys mode, set by the owning
// Hashtable) it releases no key string, neither in `remove` nor in the
// destructor. It never releases what its values point to.
class Hashlist {
 public:
  int num;            // entries in use
  void** values;      // values[i] is the value of entry i; null while unused
  char** keyStrings;  // keyStrings[i] is the key of entry i; null while unused
  int lowMem;  // 0: releases the key strings it drops; else releases none

  // An empty list with no arrays and `lowMem` 0.
  Hashlist();
  // A list holding one entry, `value` under a copy of `key`, with arrays of one
  // entry each; an empty list when `key` is null.
  Hashlist(void* value, char* key);
  // Releases both arrays and, while `lowMem` is 0, every key string.
  ~Hashlist();
  Hashlist(const Hashlist&) = delete;
  Hashlist& operator=(const Hashlist&) = delete;

  // Returns 1 when `key` was new: both arrays are replaced by arrays of num + 1
  // entries and `value` is appended under a copy of `key`. Returns 0 when `key`
  // was there: only its value is replaced. Returns -1 for a null key. On
  // std::bad_alloc the list still holds the same entries.
  int insert(void* value, char* key);
  // Returns the value stored under `key`, or null when it is absent.
  void* search(char* key);
  // Takes the entry of `key` out and returns its value, or null when it is
  // absent. Later entries move down one place; the vacated last slot gets a
  // null key and a null value. Neither array is reallocated.
  void* remove(char* key);
};

// The bucket lists of the other four tables: as Hashlist, with values of their
// own type, the no-value result in place of null, and no `lowMem`: they always
// release the key strings that they drop.

class Intlist {
 public:
  int num;
  int* values;
  char** keyStrings;

  Intlist();
  Intlist(int value, char* key);
  ~Intlist();
  Intlist(const Intlist&) = delete;
  Intlist& operator=(const Intlist&) = delete;

  int insert(int value, char* key);
  // Absent keys give EMPTY_INT.
  int search(char* key);
  int remove(char* key);
};

class LongIntlist {
 public:
  int num;
  long long* values;
  char** keyStrings;

  LongIntlist();
  LongIntlist(long long value, char* key);
  ~LongIntlist();
  LongIntlist(const LongIntlist&) = delete;
  LongIntlist& operator=(const LongIntlist&) = delete;

  int insert(long long value, char* key);
  // Absent keys give EMPTY_INT as a 64-bit value.
  long long search(char* key);
  long long remove(char* key);
};

class Floatlist {
 public:
  int num;
  float* values;
  char** keyStrings;

  Floatlist();
  Floatlist(float value, char* key);
  ~Floatlist();
  Floatlist(const Floatlist&) = delete;
  Floatlist& operator=(const Floatlist&) = delete;

  int insert(float value, char* key);
  // Absent keys give EMPTY_FLOAT.
  float search(char* key);
  float remove(char* key);
};

class Doublelist {
 public:
  int num;
  double* values;
  char** keyStrings;

  Doublelist();
  Doublelist(double value, char* key);
  ~Doublelist();
  Doublelist(const Doublelist&) = delete;
  Doublelist& operator=(const Doublelist&) = delete;

  int insert(double value, char* key);
  // Absent keys give EMPTY_DOUBLE.
  double search(char* key);
  double remove(char* key);
};

// A hash table from string keys to untyped pointers, with a fixed number of
// buckets. A key lives in bucket hashfunc(key) % numBuckets (unsigned), in
// that bucket's Hashlist, which the table creates for the first key landing
// there and keeps, even when emptied, until the table is destroyed. Every
// operation hashes once and scans one list from the front.
//
// In shared-keys mode (`setLowMem` with a non-zero flag) `keys` hands out the
// key strings the lists hold instead of copies, and no list releases a key
// string any more: releasing them falls to the caller that took them out, once
// their key has been removed or the table destroyed.
class Hashtable {
 public:
  int numBuckets;      // buckets, at least 1; fixed after construction
  int numEntries;      // keys held
  int lowMem;          // 0: normal mode; else shared-keys mode
  Hashlist** buckets;  // buckets[b] is null while bucket b has no list

  // A table of DEFAULT_NUM_BUCKETS empty buckets, in normal mode.
  Hashtable();
  // A table of `numBuckets` empty buckets (1 when `numBuckets` is below 1), in
  // normal mode.
  explicit Hashtable(int numBuckets);
  // Releases every list, the key strings the lists own (none in shared-keys
  // mode) and the bucket array, and leaves `buckets` null. Never releases what
  // the values point to.
  ~Hashtable();
  Hashtable(const Hashtable&) = delete;
  Hashtable& operator=(const Hashtable&) = delete;

  // Returns the hash of the non-null `key`: h = 5381, then h = h * 65 + b for
  // each byte b taken as a signed char, modulo 2^32. Reads no field.
  unsigned int hashfunc(char* key);
  // Empties the table: releases what it holds, as the destructor does, then
  // makes a new bucket array of `numBuckets` (at least 1) empty buckets and
  // switches shared-keys mode off. On std::bad_alloc `buckets` is left null.
  void init();
  // Returns 1 when `key` was new and 0 when only its value was replaced;
  // `numEntries` counts the new key. Returns -1 for a null key.
  int insert(void* value, char* key);
  // Returns the value stored under `key`, or null when it is absent.
  void* search(char* key);
  // Takes the entry of `key` out and returns its value, or null when it is
  // absent. `numEntries` drops exactly when an entry was taken out.
  void* remove(char* key);
  // Returns a new[] array of `numEntries` keys, in increasing bucket order and
  // within a bucket in insertion order. The array belongs to the caller. In
  // normal mode so does each string in it, a new[] copy; in shared-keys mode
  // the strings are the table's own.
  char** keys();
  // Switches shared-keys mode on (non-zero `flag`) or off (0) for the table
  // and every list in it; lists made later follow the table. Switching it off
  // hands the strings given out by `keys` back to the table.
  void setLowMem(int flag);
};

// The other four tables: as Hashtable, with values of their own type, the
// no-value result in place of null, and no shared-keys mode: `keys` always
// hands out copies.

class Inttable {
 public:
  int numBuckets;
  int numEntries;
  Intlist** buckets;

  Inttable();
  explicit Inttable(int numBuckets);
  ~Inttable();
  Inttable(const Inttable&) = delete;
  Inttable& operator=(const Inttable&) = delete;

  unsigned int hashfunc(char* key);
  void init();
  int insert(int value, char* key);
  // Absent keys give EMPTY_INT.
  int search(char* key);
  int remove(char* key);
  char** keys();
};

class LongInttable {
 public:
  int numBuckets;
  int numEntries;
  LongIntlist** buckets;

  LongInttable();
  explicit LongInttable(int numBuckets);
  ~LongInttable();
  LongInttable(const LongInttable&) = delete;
  LongInttable& operator=(const LongInttable&) = delete;

  unsigned int hashfunc(char* key);
  void init();
  int insert(long long value, char* key);
  // Absent keys give EMPTY_INT as a 64-bit value.
  long long search(char* key);
  long long remove(char* key);
  char** keys();
};

class Floattable {
 public:
  int numBuckets;
  int numEntries;
  Floatlist** buckets;

  Floattable();
  explicit Floattable(int numBuckets);
  ~Floattable();
  Floattable(const Floattable&) = delete;
  Floattable& operator=(const Floattable&) = delete;

  unsigned int hashfunc(char* key);
  void init();
  int insert(float value, char* key);
  // Absent keys give EMPTY_FLOAT.
  float search(char* key);
  float remove(char* key);
  char** keys();
  // Writes how full the buckets are to stderr: "Stats:\nNULL: %d\n1: %d\n2-4:
  // %d\n>4: %d\n" with the number of buckets without a list, and with a list
  // of at most 1, 2 to 4 and more than 4 entries. An emptied list counts as 1.
  void stats();
};

class Doubletable {
 public:
  int numBuckets;
  int numEntries;
  Doublelist** buckets;

  Doubletable();
  explicit Doubletable(int numBuckets);
  ~Doubletable();
  Doubletable(const Doubletable&) = delete;
  Doubletable& operator=(const Doubletable&) = delete;

  unsigned int hashfunc(char* key);
  void init();
  int insert(double value, char* key);
  // Absent keys give EMPTY_DOUBLE.
  double search(char* key);
  double remove(char* key);
  char** keys();
};

#endif  // GCWINDOW_TABLES_HASHTABLE_H_
