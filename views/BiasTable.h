// BiasTable writes the GC bias of samples as gcwindow's own text: the tidy
// table (per sample, or per sample and group: a record or a region) and the
// summary, a row of figures per sample (counts/BiasBins.h says what each
// figure is).
//
// Memory: none beyond the rows given. The caller checks `out` for write
// errors; safe from any thread.
#ifndef GCWINDOW_VIEWS_BIASTABLE_H_
#define GCWINDOW_VIEWS_BIASTABLE_H_

#include <cstdio>
#include <string>
#include <vector>

#include "counts/BiasBins.h"
#include "counts/Grouping.h"

namespace gcwindow {

// The tidy table's header: "sample\tgc_percent\texpected_fragments\t
// observed_fragments\tratio\tratio_low\tratio_high", with "record\t" or
// "region\t" after "sample\t" when `grouping` keeps a bias per record or
// per region (kTotal and kFile have no such column).
void writeBiasHeader(std::FILE* out, Grouping grouping);

// Writes the 101 rows of `bins` under `sample` (and `group`, the record's
// or region's name, when the table has that column): expected with three
// decimals, ratios with four, NA where undefined. Tabs and line feeds in names
// are written as spaces.
void writeBiasRows(std::FILE* out, const std::string& sample,
                   const std::string* group, const BiasBins& bins);

// Writes the summary: a header line, then a row per sample in the order
// given. Columns: sample, records, fragments_read, counted, one per skip
// reason (skipReasonName), mean_length, median_length, observed_mean_gc,
// expected_mean_gc, at_dropout, gc_dropout, total_variation,
// steady_gc_low, steady_gc_high (NA when there is no steady range).
void writeBiasSummary(std::FILE* out, const std::vector<SampleSummary>& rows);

}  // namespace gcwindow

#endif  // GCWINDOW_VIEWS_BIASTABLE_H_
