// TidyTable writes distributions as one tab-separated table, one row per G/C
// count of each distribution (series), so that many distributions (of several
// files, records or fragment lengths) share one header and can be read by
// any table tool. The columns are
//
//   [file\t[record\t] |
//   region\t]fragment_length\tgc_count\tgc_fraction\tfragments
//
// with gc_fraction printed as the report prints its first column (%f of the
// single-precision quotient; -nan for fragment length 0). Row for row, the
// counts are those of the report of the same distribution.
//
// Memory: a line buffer, and the fraction texts of the last fragment length
// written when it is short. One thread at a time.
#ifndef GCWINDOW_VIEWS_TIDYTABLE_H_
#define GCWINDOW_VIEWS_TIDYTABLE_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "counts/CountRange.h"
#include "counts/GcHistogram.h"
#include "counts/Grouping.h"

namespace gcwindow {

class TidyTable {
 public:
  // Writes to `out`, which the caller checks for write errors, the columns
  // that name a series before its fragment length being those of
  // `grouping`: none for kTotal (one series per fragment length), file for
  // kFile, file and record for kRecord, region for kRegion.
  TidyTable(std::FILE* out, Grouping grouping);
  TidyTable(const TidyTable&) = delete;
  TidyTable& operator=(const TidyTable&) = delete;

  // From now on, writes only the rows whose fragments are not 0: a reader
  // of the table takes every G/C count without a row to have none.
  void setNonzeroOnly(bool on) { nonzeroOnly_ = on; }

  // Writes the header line.
  void writeHeader();

  // Writes one row for every G/C count from 0 to the fragment length of
  // `counts`, zeros included (unless setNonzeroOnly), keyed by `file` and
  // `group` (the record's or region's name) as the table's columns ask (the
  // others are ignored). Tabs and line feeds in the keys are written as
  // spaces.
  void writeRows(std::string_view file, std::string_view group,
                 const GcHistogram& counts);
  void writeRows(std::string_view file, std::string_view group,
                 const CountRange& counts);

 private:
  template <class Counts>
  void rows(std::string_view file, std::string_view group, int fragLen,
            const Counts& counts);
  const std::string& fraction(int fragLen, std::uint64_t gc);
  void flush();

  std::FILE* out_;
  Grouping grouping_;
  bool nonzeroOnly_ = false;
  std::string line_;  // rows not yet written
  // The fraction texts of fragment length cachedFragLen_, by G/C count.
  int cachedFragLen_ = -1;
  std::vector<std::string> fractions_;
  std::string scratch_;
};

// `text` with every tab and line feed replaced by a space, so that it fills
// one cell of a tab-separated line.
std::string tableCell(std::string_view text);

}  // namespace gcwindow

#endif  // GCWINDOW_VIEWS_TIDYTABLE_H_
