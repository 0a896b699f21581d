#include "engine/TwoBitRanges.h"

#include <algorithm>

namespace gcwindow {
namespace {

// Joined positions past this are not cut: no sum of positions, lead-out or
// spacing can then pass 64 bits. Only index entries that share records'
// bases reach it.
constexpr std::uint64_t MAX_PLANNED_POSITIONS = std::uint64_t{1} << 60;

}  // namespace

bool TwoBitPlan::make(TwoBitDecoder& decoder, ByteSource source,
                      std::uint64_t minRangePositions) {
  ranges_ = 0;
  records_ = 0;
  positions_ = 0;
  fault_ = InputFault::kNone;
  detail_ = FaultDetail();
  if (!decoder.start(source)) return false;
  std::uint64_t spacing = std::max<std::uint64_t>(minRangePositions, 1);
  std::size_t cuts = 0;  // cut j is at position j * spacing
  std::uint64_t position = 0;
  while (decoder.nextRecord()) {
    const std::uint64_t bases = decoder.recordBases();
    if (bases > MAX_PLANNED_POSITIONS - position) return false;
    while (cuts * spacing < position + bases) {
      if (cuts == MAX_RANGES) {
        // Every other cut stays, at multiples of twice the spacing.
        for (std::size_t j = 0; j < MAX_RANGES / 2; ++j)
          cuts_[j] = cuts_[2 * j];
        cuts = MAX_RANGES / 2;
        spacing *= 2;
        continue;
      }
      Cut& cut = cuts_[cuts];
      cut.position = cuts * spacing;
      cut.place = decoder.place();
      cut.base = cut.position - position;
      ++cuts;
    }
    position += bases;
    ++records_;
  }
  // The last range is at least the spacing long.
  if (cuts > 1 && position - cuts_[cuts - 1].position < spacing) --cuts;
  ranges_ = cuts;
  positions_ = position;
  fault_ = decoder.fault();
  detail_ = decoder.faultDetail();
  return true;
}

TwoBitRangeScan::TwoBitRangeScan(int fragLen)
    : fragLen_(fragLen < 0 ? 0 : static_cast<std::uint64_t>(fragLen)) {}

TwoBitRangeOutcome TwoBitRangeScan::scan(ByteSource source,
                                         const TwoBitPlan& plan, std::size_t k,
                                         WindowScanner& scanner,
                                         const Progress& progress) {
  TwoBitRangeOutcome outcome;
  const std::uint64_t own = plan.end(k) - plan.start(k);
  std::uint64_t ownRead = 0;  // of the range's own positions
  std::uint64_t bytesTold = 0;
  std::uint64_t positionsTold = 0;
  // Tells progress what was read since it was last told.
  const auto tell = [&] {
    if (!progress || ownRead == positionsTold) return;
    const std::uint64_t bytes = ownRead / 4 - bytesTold;
    bytesTold += bytes;
    progress(bytes, ownRead - positionsTold);
    positionsTold = ownRead;
  };
  scanner.startFile();
  // The plan walked the index already: a range's reader goes straight to
  // its record, however many records the index lists.
  if (decoder_.start(source, false)) {
    std::uint64_t left = own + fragLen_;  // positions still to read
    std::uint64_t record = plan.place(k).record;
    std::uint64_t from = plan.recordStart(k);
    decoder_.seek(plan.place(k));
    while (left > 0 && record < plan.records() && decoder_.nextRecord()) {
      ++record;
      decoder_.limitBases(from, from + left);
      from = 0;
      const std::uint64_t* gc = nullptr;
      const std::uint64_t* bad = nullptr;
      std::uint64_t positions = 0;
      while (decoder_.nextBits(&gc, &bad, &positions)) {
        scanner.scanBits(gc, bad, positions);
        left -= positions;
        ownRead += std::min(positions, own - ownRead);
        // Told a good stretch at a time: a genome of many small records
        // hands out a few hundred positions a call, and threads telling
        // each would spend more on the shared counts than on the scan.
        if (ownRead - positionsTold >= PROGRESS_POSITIONS) tell();
      }
    }
  }
  tell();
  scanner.finishFile();
  outcome.fault = decoder_.fault();
  outcome.detail = decoder_.faultDetail();
  return outcome;
}

}  // namespace gcwindow
