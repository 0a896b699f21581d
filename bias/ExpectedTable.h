// ExpectedTable keeps a genome's windows for many fragment lengths in a file,
// so that later runs read them in place of scanning the genome: a lab makes
// its genome's table once (every length of 50-1000, say), and each sample
// after costs only its own reading.
//
// The file is text, plain or gzip:
//
//   # gcwindow expected windows: within records, last window included
//   # genome <16 hex digits> exclude <16 hex digits|none> include <...|none>
//   fragment_length	gc_count	gc_fraction	fragments
//   <one row per G/C count 0..l of each length, as the --lengths table>
//
// The second line records how the windows were counted: a digest of the
// genome's records (names, lengths, G/C and non-base counts: see
// GenomePlanes::digest) and of each region set after sorting and merging
// (regionsDigest), so a table made from another genome or with other
// regions is refused rather than silently used. The same regions from
// another file, or in another order, digest alike.
//
// Memory: reading keeps only the lengths asked for, 8 bytes per G/C count,
// and one line. One thread at a time.
#ifndef GCWINDOW_BIAS_EXPECTEDTABLE_H_
#define GCWINDOW_BIAS_EXPECTEDTABLE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "bias/ExpectedScan.h"
#include "bias/GenomePlanes.h"

namespace gcwindow {

// How a table's windows were counted.
struct ExpectedTableKey {
  std::uint64_t genome = 0;   // GenomePlanes::digest
  std::uint64_t exclude = 0;  // regionsDigest, 0 for none
  std::uint64_t include = 0;
};

// The table's first line.
constexpr char EXPECTED_TABLE_TITLE[] =
    "# gcwindow expected windows: within records, last window included";

// The table's second line, which records `key`: "# genome <hex> exclude
// <hex|none> include <hex|none>".
std::string expectedTableKeyLine(const ExpectedTableKey& key);

// The table's third line, its columns: those of the --lengths table.
constexpr char EXPECTED_TABLE_COLUMNS[] =
    "fragment_length\tgc_count\tgc_fraction\tfragments";

// Reads the table at `path` into `expected`, keeping the lengths of
// `lengths`. Returns true, or false with `refusal` saying why in one line
// naming the file: it can't be read, is not such a table (with the line
// number), was made from another genome or with other regions than `key`
// says, lacks a length of `lengths`, or `byRecord` is asked (a table holds
// the genome's windows only).
bool readExpectedTable(const char* path, const ExpectedTableKey& key,
                       const std::vector<int>& lengths, bool byRecord,
                       const GenomePlanes& planes, ExpectedCounts* expected,
                       std::string* refusal);

}  // namespace gcwindow

#endif  // GCWINDOW_BIAS_EXPECTEDTABLE_H_
