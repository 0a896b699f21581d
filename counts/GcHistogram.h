// GcHistogram is the result of a survey: for one fragment length, how many
// fragments had each count of G/C bases (fragLen + 1 counts, from 0 to
// fragLen), and how many files went into them. Results add up: the histogram
// of several runs is the sum of theirs, so threads, files, records and merged
// reports all produce and combine this one value.
//
// The report is its text form: writeReport writes it and ReportParser reads
// it back into the same counts.
//
// Memory: 8 bytes a count, allocated zeroed at creation; the pages of a large
// histogram are not touched until counted. Not safe to change from two
// threads at once; reading from several is fine.
#ifndef GCWINDOW_COUNTS_GCHISTOGRAM_H_
#define GCWINDOW_COUNTS_GCHISTOGRAM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace gcwindow {

class GcHistogram {
 public:
  // What `+=` did.
  enum class AddStatus {
    kOk,              // every count was added
    kFragLenDiffers,  // the two histograms are of different fragment lengths
    kOverflow,        // a count would pass 2^64 - 1
  };

  // A histogram of fragLen + 1 counts, all 0, for `fragLen` from 0 to
  // INT_MAX. Throws std::bad_alloc when the counts can't be allocated.
  explicit GcHistogram(int fragLen);
  GcHistogram(GcHistogram&& other) noexcept;
  GcHistogram& operator=(GcHistogram&& other) noexcept;
  // Copying a histogram of a long fragment length costs gigabytes: it is
  // done only on purpose, with copy().
  GcHistogram(const GcHistogram&) = delete;
  GcHistogram& operator=(const GcHistogram&) = delete;

  // A copy of this histogram. Throws std::bad_alloc like the constructor.
  GcHistogram copy() const;

  int fragLen() const { return fragLen_; }

  // The number of counts: fragLen + 1.
  std::size_t size() const { return static_cast<std::size_t>(fragLen_) + 1; }

  // The fragments with `gc` G/C bases; `gc` from 0 to fragLen.
  std::uint64_t operator[](std::size_t gc) const { return counts_.get()[gc]; }

  // The counts, fragLen + 1 of them, for scanners that add to them in place.
  std::uint64_t* counts() { return counts_.get(); }
  const std::uint64_t* counts() const { return counts_.get(); }

  // Adds `other`'s counts and files to this one. Refuses, changing nothing,
  // when the fragment lengths differ or a count would pass 2^64 - 1.
  [[nodiscard]] AddStatus operator+=(const GcHistogram& other);

  // Sets every count, and filesRead, back to 0.
  void clear();

  // Equal when the fragment lengths and every count are equal; filesRead is
  // bookkeeping of the run and is not compared.
  bool operator==(const GcHistogram& other) const;
  bool operator!=(const GcHistogram& other) const { return !(*this == other); }

  // How many files went into the counts; 0 for a histogram read back from a
  // report, which does not record it.
  std::uint64_t filesRead = 0;

 private:
  struct FreeDeleter {
    void operator()(std::uint64_t* p) const;
  };

  int fragLen_;
  std::unique_ptr<std::uint64_t[], FreeDeleter> counts_;
};

// The GC fraction of row `gc` as the report gives it: gc and fragLen each
// converted to float and divided in single precision. With fragLen 0 it is
// 0/0, not a number: a NaN with its sign bit set, as x86-64 makes it, so that
// it prints as -nan on every CPU.
float gcFraction(std::uint64_t gc, int fragLen);

// Writes the report of `histogram` to `out`: the header
// "Fragment Length=<fragLen>\tFragment Count", then for each G/C count from 0
// to fragLen one row "<fraction %f>\t<count>". The caller checks `out` for
// write errors.
void writeReport(std::FILE* out, const GcHistogram& histogram);

// Why a text is not a report: the 1-based line where that shows (0 when the
// text ends too soon: the line after the last one) and what is wrong there.
struct ReportError {
  std::uint64_t line = 0;
  std::string what;
};

// ReportParser reads the text of a report, given in blocks cut anywhere, back
// into the histogram writeReport wrote it from. It takes only what
// writeReport writes: the header, then every row in order, each with the
// fraction of its row exactly as printed and a whole-number count; the last
// line may lack its line feed. Memory: the histogram, made once the header
// has been read, and one line of at most MAX_LINE_BYTES.
class ReportParser {
 public:
  // Longer lines are never part of a report.
  static constexpr std::size_t MAX_LINE_BYTES = 128;

  ReportParser() = default;
  ReportParser(const ReportParser&) = delete;
  ReportParser& operator=(const ReportParser&) = delete;

  // Reads the next `size` bytes of the text. Returns false once the text is
  // known not to be a report (error() says why); later calls do nothing.
  // Throws std::bad_alloc when the header's histogram can't be allocated.
  bool feed(const char* data, std::size_t size);

  // For a text of several reports one after another: reads the next bytes
  // up to the line feed that ends the current report's last row, and no
  // further. Returns how many of the `size` bytes it read; whole() then
  // says whether the report is complete, failed() whether it is not one.
  std::size_t feedOne(const char* data, std::size_t size);

  // Whether the text read holds a whole report, its last line ended.
  bool whole() const;

  // Whether the text is known not to be a report.
  bool failed() const { return failed_; }

  // The lines read so far.
  std::uint64_t linesRead() const { return lineNo_; }

  // Ends the text. Returns the histogram it holds, or nothing when the text
  // is not a whole report (error() says why).
  std::optional<GcHistogram> finish();

  const ReportError& error() const { return error_; }

  // The fragment length of the header, once it has been read; -1 before.
  int fragLen() const { return histogram_ ? histogram_->fragLen() : -1; }

 private:
  std::size_t feedUntilWhole(const char* data, std::size_t size,
                             bool stopWhenWhole);
  bool takeLine(const char* line, std::size_t size);
  bool fail(std::string what);

  std::optional<GcHistogram> histogram_;
  std::string line_;           // the part of a line read so far
  std::uint64_t lineNo_ = 0;   // lines completed
  std::uint64_t nextRow_ = 0;  // the G/C count of the row expected next
  bool failed_ = false;
  ReportError error_;
};

// Reads the whole report `text`; see ReportParser.
std::optional<GcHistogram> parseReport(const std::string& text,
                                       ReportError* error);

}  // namespace gcwindow

#endif  // GCWINDOW_COUNTS_GCHISTOGRAM_H_
