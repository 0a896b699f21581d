// Grouping is what a run's results are kept by: one distribution (or one
// bias) over every input, one per input file, one per record, or one per
// region name of a labelled BED file. Plans, tables, bias results and both
// front ends name it with this one key; its names ("total", "file",
// "record", "region") are those of the command line's --by and of the
// Python package.
//
// A plain value; safe from any thread.
#ifndef GCWINDOW_COUNTS_GROUPING_H_
#define GCWINDOW_COUNTS_GROUPING_H_

#include <string_view>

namespace gcwindow {

enum class Grouping {
  kTotal,   // one over every input
  kFile,    // one per input file
  kRecord,  // one per record of each file (windows kept inside records)
  kRegion,  // one per region name of the --include BED file
};

// The key's name: "total", "file", "record" or "region".
const char* groupingName(Grouping grouping);

// Sets `*grouping` to the key named `name` and returns true; returns false,
// leaving it alone, for a name no key has.
bool groupingNamed(std::string_view name, Grouping* grouping);

// The word a table's column (or a chart's legend) gives a group: "file",
// "record" or "region"; "" for kTotal.
const char* groupColumn(Grouping grouping);

}  // namespace gcwindow

#endif  // GCWINDOW_COUNTS_GROUPING_H_
