// RecordScan is the survey of one input at a time broken down as a plan asks:
// windows kept inside records, a distribution per record, several fragment
// lengths from one read, and regions masked as if they were N. It reads an
// input through InputFile, splits its FASTA text into records at the header
// lines (a 2bit file's records come named from its index), classifies each
// record's sequence once into the two bit streams (G/C, not a base), masks them
// with the regions of the record's name, and feeds them to one MultiScanner,
// which judges every fragment length from the same stored positions.
//
// A record starts at each header line, named by the header's text after '>'
// up to the first blank or tab (a carriage return ending the line is not
// part of it); sequence before the first header, if any, is a record with an
// empty name. Positions count from 0 at each record's first sequence
// character, line feeds aside, as BED coordinates do. Windows count exactly
// as the plain survey counts them (scan/WindowScanner.h); with
// withinRecords, each record is scanned as if it were a file of its own.
//
// Decoders that know records themselves can drive it without InputFile:
// startFile, then startRecord("name") wherever a record starts and its
// sequence through scanSequenceBits (or FASTA text through scanFastaText),
// then finishFile.
//
// Memory: the input buffers, a 16 KiB block of bits, a scanner (one ring
// for the longest fragment length, and per length the window state) and a
// histogram per length, all made here and reused for every input; with
// grouping by record, each record of the current input also keeps its name and
// 8 bytes per G/C count between its lowest and highest (nothing for a record
// with no fragments). One thread at a time; a RecordScan per thread.
#ifndef GCWINDOW_RECORDS_RECORDSCAN_H_
#define GCWINDOW_RECORDS_RECORDSCAN_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "counts/CountRange.h"
#include "counts/GcHistogram.h"
#include "counts/Grouping.h"
#include "io/FileOutcome.h"
#include "io/InputFile.h"
#include "io/LineEnds.h"
#include "records/RecordMask.h"
#include "records/RecordText.h"
#include "records/RegionSet.h"
#include "scan/KernelTable.h"
#include "scan/MultiScanner.h"
#include "scan/WindowScanner.h"

namespace gcwindow {

// What a RecordScan counts.
struct ScanPlan {
  // The fragment lengths, one or more, each from 0 to INT_MAX.
  std::vector<int> fragLens;
  // Windows never span two records.
  bool withinRecords = false;
  // What the counts are kept by: kTotal and kFile keep each input's
  // counts (fileCounts), kRecord each record's (records(); implies
  // withinRecords), kRegion each label's of the include regions, which
  // must be labelled (regionCounts(): the windows wholly inside one of the
  // label's regions, each region scanned as a text of its own).
  Grouping grouping = Grouping::kTotal;
  // Positions inside these regions count as N; null for none.
  const RegionSet* exclude = nullptr;
  // With these regions, positions outside all of them count as N; null for
  // none.
  const RegionSet* include = nullptr;
};

// The counts of one record, for each fragment length of the plan in order.
struct RecordCounts {
  std::string name;
  std::vector<CountRange> byLength;
};

class RecordScan : private RecordText::Sink {
 public:
  // Scans as `plan` says with `kernel`; the plan's region sets must outlive
  // this object. Throws std::bad_alloc when the buffers, scanners or
  // histograms can't be allocated.
  explicit RecordScan(const ScanPlan& plan,
                      const ScanKernel& kernel = fastestKernel());
  RecordScan(const RecordScan&) = delete;
  RecordScan& operator=(const RecordScan&) = delete;

  // Starts the file `path`. Returns false, with errno set, when it can't be
  // opened.
  bool open(const char* path);

  // Starts an input read from `source`, which must stay readable until
  // finish().
  void open(ByteSource source);

  // Scans the next block of the input's text. Returns false once the text
  // has ended.
  bool step();

  // Ends the input: closes it and makes its counts final. Returns how the
  // reading went.
  FileOutcome finish();

  // The input being read: its size, bytes consumed so far, format.
  const InputFile& input() const { return input_; }

  // Whether gzip inputs opened from now on are inflated on a second thread
  // (the default) or on the caller's.
  void setDecompressionThread(bool on) { input_.setDecompressionThread(on); }

  // Bytes of text scanned so far in the current input (decompressed bytes,
  // for gzip).
  std::uint64_t textBytes() const { return textBytes_; }

  // Starts an input whose text the caller gives: forgets the last input's
  // counts and records.
  void startFile();

  // Starts the record called `name` in the current input; the next position
  // is the record's `position`: 0 at its start, more when what follows is
  // the rest of a record begun elsewhere (a reader given a byte range that
  // starts inside a record), so that regions land where they belong.
  void startRecord(std::string_view name, std::uint64_t position);
  void startRecord(std::string_view name) override { startRecord(name, 0); }

  // Scans the next `size` bytes of the current input's FASTA text, cut
  // anywhere: header lines start records.
  void scanFastaText(const char* data, std::size_t size);

  // Appends `positions` sequence positions to the current record, as the two
  // bit streams of WindowScanner::scanBits.
  void scanSequenceBits(const std::uint64_t* gc, const std::uint64_t* bad,
                        std::uint64_t positions);

  // Ends the current input and makes its counts final.
  void finishFile();

  // The last input's counts of the plan's `lengthIndex`th fragment length,
  // once it is finished; none when grouped by record, where the records
  // hold them.
  const CountRange& fileCounts(std::size_t lengthIndex) const {
    return fileCounts_[lengthIndex];
  }

  // Grouped by record, the last input's records in order; else empty.
  const std::vector<RecordCounts>& records() const { return records_; }

  // Grouped by region: the counts of every input read so far, by label of
  // the include regions, each with every fragment length of the plan in
  // order; else empty.
  const std::vector<std::vector<CountRange>>& regionCounts() const {
    return regionCounts_;
  }

  // The regions' record names met so far, over every input.
  const RecordMask& mask() const { return mask_; }
  // Goes back to the names met before an input whose text is dropped.
  void restoreMet(std::vector<bool> excludeMet, std::vector<bool> includeMet) {
    mask_.restoreMet(std::move(excludeMet), std::move(includeMet));
  }

 private:
  // A region being scanned as a text of its own: its scanner and counts.
  struct RegionSlot {
    std::vector<std::unique_ptr<GcHistogram>> counts;  // by length
    std::unique_ptr<MultiScanner> scanner;
    const LabelledInterval* region = nullptr;
    std::uint64_t positions = 0;  // scanned so far
  };

  bool byRecord() const { return plan_.grouping == Grouping::kRecord; }
  bool byRegion() const { return plan_.grouping == Grouping::kRegion; }
  void makeRegionSlot(const ScanKernel& kernel);
  void scanRegions(const std::uint64_t* gc, const std::uint64_t* bad,
                   std::uint64_t positions);
  void closeRegion(std::size_t open, bool followed);
  void dropRegions();
  bool stepTwoBit();
  void endRecord();
  void sequence(std::uint64_t* gc, std::uint64_t* bad,
                std::uint64_t positions) override;
  void scanBits(std::uint64_t* gc, std::uint64_t* bad, std::uint64_t positions);

  ScanPlan plan_;
  InputFile input_;
  RecordMask mask_;
  // The text split into records, their names kept when the table or the
  // regions need them.
  RecordText text_;
  // Text goes straight to the one scanner, records unseen: nothing asks
  // for them.
  bool textOnly_ = false;
  // The scanners count into counts_, one per fragment length, from which the
  // counts of each input (or record) are taken, leaving them all 0.
  std::vector<std::unique_ptr<GcHistogram>> counts_;
  std::unique_ptr<WindowScanner> textScanner_;  // when textOnly_
  std::unique_ptr<MultiScanner> scanner_;       // otherwise
  std::vector<CountRange> fileCounts_;
  std::vector<RecordCounts> records_;
  // Grouped by region: a slot per region open at once (made ahead for the
  // deepest overlap of the regions), those open in order of their start,
  // the current record's regions and the next of them to open, the counts
  // by label, and room to cut a region's bits out of a block.
  const ScanKernel* kernel_;
  std::vector<std::unique_ptr<RegionSlot>> slots_;
  std::vector<RegionSlot*> freeSlots_;
  std::vector<RegionSlot*> openRegions_;
  // The regions the current input has closed, joined to regionCounts_ once
  // it is finished.
  struct FileRegion {
    std::size_t label = 0;
    std::vector<CountRange> byLength;
  };
  std::vector<FileRegion> fileRegions_;
  const std::vector<LabelledInterval>* recordRegions_ = nullptr;
  std::size_t nextRegion_ = 0;
  std::vector<std::vector<CountRange>> regionCounts_;
  std::vector<std::uint64_t> cutGc_;
  std::vector<std::uint64_t> cutBad_;

  // The current input.
  std::uint64_t textBytes_ = 0;
  LineEndProbe lineEnds_{lineEndPeriod(Compression::kNone)};
  bool inRecord_ = false;
  std::string recordName_;         // of the current record, grouped by record
  std::uint64_t recordPos_ = 0;    // the current record's next position
  std::uint64_t recordStart_ = 0;  // its position where this scan started it
  // At least the input's positions so far: while it is no more than a
  // fragment length, no window of that length has been counted.
  std::uint64_t fileBound_ = 0;
};

}  // namespace gcwindow

#endif  // GCWINDOW_RECORDS_RECORDSCAN_H_
