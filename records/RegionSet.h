// RegionSet holds the regions of a BED file by record name, for masking:
// every region as a half-open range [start, end) of 0-based positions in the
// sequence of the record its first column names, the regions of each record
// sorted and merged.
//
// BED text as read here: tab-separated lines, of which the first three
// columns (record name, start, end) are used and any others ignored. Empty
// lines and lines starting with '#', "track" or "browser" are skipped; a
// carriage return ending a line is part of its line end. A line with fewer
// than three columns, a start or end that is not a whole number, or an end
// before its start makes the text malformed. Regions may overlap and come in
// any order; empty ones (end equal to start) mask nothing.
//
// Labelled (keepLabels), it also keeps each line's label: its fourth column,
// or "record:start-end" for a line without one. Each label's regions are
// then its own region of the genome, sorted and merged like a set of their
// own: a run kept by region counts each label apart.
//
// Memory: 16 bytes per region (up to 32 while the text is read), and each
// record name once with a small index entry; labelled, 24 bytes more per
// region and each label once. Read-only once loaded: safe to read from
// several threads.
#ifndef GCWINDOW_RECORDS_REGIONSET_H_
#define GCWINDOW_RECORDS_REGIONSET_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace gcwindow {

// Positions [start, end) of a record's sequence, and which label they
// belong to.
struct LabelledInterval {
  std::uint64_t start;
  std::uint64_t end;
  std::size_t label;
};

// Positions [start, end) of a record's sequence.
struct Interval {
  std::uint64_t start;
  std::uint64_t end;

  bool operator==(const Interval& other) const {
    return start == other.start && end == other.end;
  }
};

class RegionSet {
 public:
  // What find() gives for a name no region names.
  static constexpr std::size_t NO_RECORD = static_cast<std::size_t>(-1);

  RegionSet() = default;
  RegionSet(RegionSet&&) = default;
  RegionSet& operator=(RegionSet&&) = default;
  RegionSet(const RegionSet&) = delete;
  RegionSet& operator=(const RegionSet&) = delete;

  // Keeps each line's label as well, from the next line read on.
  void keepLabels() { labelled_ = true; }
  bool labelled() const { return labelled_; }

  // Reads the next `size` bytes of BED text, cut anywhere. A line longer
  // than MAX_TEXT_LINE_BYTES (io/LineLimit.h) is malformed. Returns false
  // once the text is known to be malformed (errorLine() and error() say
  // where and why); later calls do nothing. Throws std::bad_alloc.
  bool feed(const char* data, std::size_t size);

  // Ends the text (its last line may lack a line feed) and sorts and merges
  // each record's regions. Returns false when the text is malformed.
  bool finish();

  // The 1-based line that makes the text malformed, and what is wrong there
  // ("fewer than three columns"); 0 and "" while it is not.
  std::uint64_t errorLine() const { return errorLine_; }
  const std::string& error() const { return error_; }

  // The regions read (lines that give one), empty ones included.
  std::uint64_t regionCount() const { return regionCount_; }

  // The record names the regions give, numbered from 0 in the order of
  // their first line.
  std::size_t recordCount() const { return names_.size(); }
  const std::string& recordName(std::size_t id) const { return names_[id]; }

  // The number of the record called `name`, or NO_RECORD.
  std::size_t find(std::string_view name) const;

  // The regions of record `id` after finish(): sorted, disjoint, not
  // touching, none empty.
  const std::vector<Interval>& regions(std::size_t id) const {
    return regions_[id];
  }

  // Labelled: the labels, numbered from 0 in the order of their first line.
  std::size_t labelCount() const { return labels_.size(); }
  const std::string& label(std::size_t id) const { return labels_[id]; }

  // Labelled, after finish(): the regions of record `id`, each label's
  // sorted and merged as regions() are, all of them by start (labels of one
  // start in label order). Regions of different labels may overlap.
  const std::vector<LabelledInterval>& labelledRegions(std::size_t id) const {
    return labelledRegions_[id];
  }

  // Labelled, after finish(): the most regions of different labels that
  // cover one position (0 without regions).
  std::size_t deepestOverlap() const { return deepestOverlap_; }

 private:
  bool takeLine(std::string_view line);
  void mergeLabelled();
  bool fail(std::string what);

  std::unordered_map<std::string, std::size_t> ids_;
  std::vector<std::string> names_;
  std::vector<std::vector<Interval>> regions_;
  std::uint64_t regionCount_ = 0;
  bool labelled_ = false;
  std::unordered_map<std::string, std::size_t> labelIds_;
  std::vector<std::string> labels_;
  std::vector<std::vector<LabelledInterval>> labelledRegions_;
  std::size_t deepestOverlap_ = 0;

  // The line being read: its first three columns (up to the third tab;
  // labelled, four, up to the fourth), and whether that tab has been met,
  // so that the rest is skipped.
  std::string line_;
  std::size_t lineBytes_ = 0;  // of the line being read, all its columns
  unsigned tabs_ = 0;
  bool restSkipped_ = false;
  std::uint64_t lineNo_ = 0;  // lines completed
  bool failed_ = false;
  std::uint64_t errorLine_ = 0;
  std::string error_;
};

// Reads the BED file at `path` ("-": standard input), plain or
// gzip-compressed, into `regions` (with its labels, when `regions` keeps
// them).
// Returns true, or false with a one-line `message` naming the file and, for
// a malformed line, the line's number and what is wrong with it. When
// `openErrno` is not null it is set to the errno of an open that failed, and
// to 0 for every other outcome. Throws std::bad_alloc.
bool loadRegions(const char* path, RegionSet* regions, std::string* message,
                 int* openErrno = nullptr);

}  // namespace gcwindow

#endif  // GCWINDOW_RECORDS_REGIONSET_H_
