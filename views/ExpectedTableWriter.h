// ExpectedTableWriter writes a genome's windows for many fragment lengths as
// the expected table that --expected reads (bias/ExpectedTable.h gives its
// layout and reads it back): two lines that say how the windows were
// counted, then the rows of the --lengths table.
//
// Memory: a line buffer. The caller checks `out` for write errors.
#ifndef GCWINDOW_VIEWS_EXPECTEDTABLEWRITER_H_
#define GCWINDOW_VIEWS_EXPECTEDTABLEWRITER_H_

#include <cstdio>

#include "bias/ExpectedScan.h"
#include "bias/ExpectedTable.h"

namespace gcwindow {

// Writes `expected`'s genome-wide windows, every length in increasing order,
// as a table under `key`.
void writeExpectedTable(std::FILE* out, const ExpectedCounts& expected,
                        const ExpectedTableKey& key);

}  // namespace gcwindow

#endif  // GCWINDOW_VIEWS_EXPECTEDTABLEWRITER_H_
