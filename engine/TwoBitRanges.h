// TwoBitRanges cuts a 2bit genome into ranges of its positions, so that
// threads can scan the ranges apart and add up to the counts of one read of
// the whole file.
//
// A 2bit genome stands for the FASTA text of its records joined in index
// order: its positions are one stream, and windows run across records as
// they do across FASTA records. A plan walks the index once on one thread,
// reading each record's header and checking its block lists as a whole read
// does, so every fault of the file's structure is found before any base is
// scanned; the records before the first faulty one are the planned records,
// and the fault is the file's, with the same words a whole read gives. The
// planned records' positions are cut at multiples of a spacing: ranges of
// at least the spacing, the last shorter than twice it.
//
// A range [a, b) of the joined positions is scanned like RangeScan scans a
// byte range of FASTA text: as a file of its own, whose scan opens with
// fragLen positions that are not bases, from a through b and on through a
// lead-out of fragLen more positions (into later records as needed, never
// past the planned records). The windows that start in [a, b) are the
// range's, every one counted once.
//
// Memory is fixed whatever the number of records: a plan holds at most
// MAX_RANGES cut points; a TwoBitRangeScan holds one TwoBitDecoder (about
// 430 KiB of buffers), made at construction and reused for every range. A
// plan, once made, may be read by several threads at once; each
// TwoBitRangeScan is for one thread at a time.
#ifndef GCWINDOW_ENGINE_TWOBITRANGES_H_
#define GCWINDOW_ENGINE_TWOBITRANGES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "io/ByteSource.h"
#include "io/InputFault.h"
#include "io/TwoBitDecoder.h"
#include "scan/WindowScanner.h"

namespace gcwindow {

class TwoBitPlan {
 public:
  // The most ranges a plan cuts: a walk that finds more doubles its spacing.
  static constexpr std::size_t MAX_RANGES = 64;

  // Walks the 2bit file `source` (from its first byte, randomly accessible)
  // with `decoder`, cutting its positions into ranges of at least
  // `minRangePositions` (1 or more). Returns false, with no range, when the
  // file is better read whole: its header or index is faulty (a whole read
  // finds that at its start, before any record), or its records, sharing
  // bases, stand for more than 2^60 positions. Otherwise true, with at least
  // one range when any record before a fault holds a position.
  bool make(TwoBitDecoder& decoder, ByteSource source,
            std::uint64_t minRangePositions);

  // The ranges cut, 0 when the planned records hold no position.
  std::size_t ranges() const { return ranges_; }
  // The planned records, 0 to records() - 1 in index order, and their
  // positions in all.
  std::uint64_t records() const { return records_; }
  std::uint64_t positions() const { return positions_; }

  // Where range `k` (0 to ranges() - 1) starts: its record's place, the
  // position within that record, and the position in the joined stream;
  // and where it ends in the joined stream.
  TwoBitDecoder::Place place(std::size_t k) const { return cuts_[k].place; }
  std::uint64_t recordStart(std::size_t k) const { return cuts_[k].base; }
  std::uint64_t start(std::size_t k) const { return cuts_[k].position; }
  std::uint64_t end(std::size_t k) const {
    return k + 1 < ranges_ ? cuts_[k + 1].position : positions_;
  }

  // The fault that ended the walk at record records() (kNone when every
  // record was read), as a whole read of the file reports it.
  InputFault fault() const { return fault_; }
  const FaultDetail& faultDetail() const { return detail_; }

 private:
  struct Cut {
    TwoBitDecoder::Place place;
    std::uint64_t base = 0;
    std::uint64_t position = 0;
  };

  std::array<Cut, MAX_RANGES> cuts_;
  std::size_t ranges_ = 0;
  std::uint64_t records_ = 0;
  std::uint64_t positions_ = 0;
  InputFault fault_ = InputFault::kNone;
  FaultDetail detail_;
};

// What became of a range's scan: kNone, or the fault (a read the system
// refused, a file that shrank) that ended it early.
struct TwoBitRangeOutcome {
  InputFault fault = InputFault::kNone;
  FaultDetail detail;
};

class TwoBitRangeScan {
 public:
  // Positions read between two calls of a range's progress, at least (but
  // for the last call, at the range's end).
  static constexpr std::uint64_t PROGRESS_POSITIONS = 1 << 20;

  // Told, every PROGRESS_POSITIONS or so and at the range's end, how many of
  // the range's own positions were read since the last call (`positions`)
  // and the part of the file they stand for (`bytes`: a quarter of the
  // positions, rounded down over the range so far). The bytes of a plan's
  // ranges add up to at most the file's size.
  using Progress =
      std::function<void(std::uint64_t bytes, std::uint64_t positions)>;

  // Scans for windows of `fragLen` (0 to INT_MAX). Throws std::bad_alloc
  // when the decoder's buffers can't be allocated.
  explicit TwoBitRangeScan(int fragLen);
  TwoBitRangeScan(const TwoBitRangeScan&) = delete;
  TwoBitRangeScan& operator=(const TwoBitRangeScan&) = delete;

  // The decoder, free to make a plan with between scans.
  TwoBitDecoder& decoder() { return decoder_; }

  // Scans range `k` of `plan`, made from the file `source` holds, and its
  // lead-out with `scanner`, whose fragment length must be this scan's, as
  // a file of its own (see WindowScanner::startFile), and brings its
  // histogram up to date. A fault ends the range; what was read before it
  // still counts.
  TwoBitRangeOutcome scan(ByteSource source, const TwoBitPlan& plan,
                          std::size_t k, WindowScanner& scanner,
                          const Progress& progress = nullptr);

 private:
  const std::uint64_t fragLen_;
  TwoBitDecoder decoder_;
};

}  // namespace gcwindow

#endif  // GCWINDOW_ENGINE_TWOBITRANGES_H_
