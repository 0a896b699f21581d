#include "records/RecordScan.h"

#include <algorithm>
#include <cstring>

#include "scan/BitCut.h"

namespace gcwindow {
namespace {

// The counts of a fragment length that has no window yet.
CountRange noCounts(int fragLen) {
  CountRange none;
  none.fragLen = fragLen;
  return none;
}

}  // namespace

RecordScan::RecordScan(const ScanPlan& plan, const ScanKernel& kernel)
    : plan_(plan),
      mask_(plan.exclude, plan.include),
      text_(kernel, plan.grouping == Grouping::kRecord || mask_.active()),
      kernel_(&kernel) {
  if (byRecord() || byRegion()) plan_.withinRecords = true;
  if (byRegion()) {
    const RegionSet& regions = *plan_.include;
    regionCounts_.assign(regions.labelCount(), std::vector<CountRange>());
    for (std::vector<CountRange>& byLength : regionCounts_) {
      for (const int fragLen : plan_.fragLens) {
        byLength.push_back(noCounts(fragLen));
      }
    }
    // A slot for each region that may be open at once, so that the scan
    // needs none made as it goes.
    for (std::size_t s = 0;
         s < std::max<std::size_t>(1, regions.deepestOverlap()); ++s) {
      makeRegionSlot(kernel);
    }
  }
  textOnly_ =
      !plan_.withinRecords && !mask_.active() && plan_.fragLens.size() == 1;
  std::vector<GcHistogram*> histograms;
  for (const int fragLen : plan_.fragLens) {
    counts_.push_back(std::make_unique<GcHistogram>(fragLen));
    histograms.push_back(counts_.back().get());
    fileCounts_.push_back(noCounts(fragLen));
  }
  if (textOnly_) {
    textScanner_ = std::make_unique<WindowScanner>(histograms[0], kernel);
  } else {
    scanner_ = std::make_unique<MultiScanner>(histograms, kernel);
  }
}

bool RecordScan::open(const char* path) {
  if (!input_.open(path)) return false;
  startFile();
  return true;
}

void RecordScan::open(ByteSource source) {
  input_.open(source);
  startFile();
}

bool RecordScan::step() {
  if (input_.format().content == Content::kTwoBit) return stepTwoBit();
  const char* block = nullptr;
  std::size_t size = 0;
  if (!input_.nextBlock(&block, &size)) return false;
  lineEnds_.feed(block, size);
  scanFastaText(block, size);
  textBytes_ += size;
  return true;
}

// One block of a 2bit record's positions; each record of the file starts a
// record here under its own name, as a header line does in FASTA text.
bool RecordScan::stepTwoBit() {
  const std::uint64_t* gc = nullptr;
  const std::uint64_t* bad = nullptr;
  std::uint64_t positions = 0;
  while (!input_.nextBits(&gc, &bad, &positions)) {
    if (!input_.nextRecord()) return false;
    const TwoBitDecoder& decoder = input_.twoBit();
    startRecord(
        std::string_view(decoder.recordName(), decoder.recordNameSize()));
  }
  scanSequenceBits(gc, bad, positions);
  textBytes_ += positions;  // the FASTA text's sequence bytes
  return true;
}

FileOutcome RecordScan::finish() {
  finishFile();
  input_.close();
  FileOutcome outcome;
  outcome.opened = true;
  outcome.fault = input_.fault();
  outcome.faultText = input_.faultText();
  outcome.crlfLineEnds = lineEnds_.crlf();
  return outcome;
}

void RecordScan::startFile() {
  // An input left unfinished may have left counts behind, some of them in
  // the scanner until it starts the next file: they are dropped.
  if (textOnly_) {
    textScanner_->startFile();
  } else {
    scanner_->startFile();
  }
  for (std::size_t l = 0; l < counts_.size(); ++l) {
    if (fileBound_ > static_cast<std::uint64_t>(plan_.fragLens[l])) {
      takeCountRange(counts_[l].get());
    }
    fileCounts_[l] = noCounts(plan_.fragLens[l]);
  }
  records_.clear();
  if (byRegion()) dropRegions();
  textBytes_ = 0;
  lineEnds_ = LineEndProbe(lineEndPeriod(input_.format().compression));
  text_.start();
  inRecord_ = false;
  recordPos_ = 0;
  fileBound_ = 0;
}

void RecordScan::startRecord(std::string_view name, std::uint64_t position) {
  endRecord();
  inRecord_ = true;
  recordPos_ = position;
  recordStart_ = position;
  mask_.startRecord(name);
  if (byRecord()) recordName_.assign(name.data(), name.size());
  if (byRegion()) {
    const std::size_t id = plan_.include->find(name);
    recordRegions_ = id == RegionSet::NO_RECORD
                         ? nullptr
                         : &plan_.include->labelledRegions(id);
    // A record begun elsewhere goes on past the regions that ended before.
    nextRegion_ = 0;
    while (recordRegions_ != nullptr && nextRegion_ < recordRegions_->size() &&
           (*recordRegions_)[nextRegion_].end <= position) {
      ++nextRegion_;
    }
  }
}

void RecordScan::makeRegionSlot(const ScanKernel& kernel) {
  auto slot = std::make_unique<RegionSlot>();
  std::vector<GcHistogram*> histograms;
  for (const int fragLen : plan_.fragLens) {
    slot->counts.push_back(std::make_unique<GcHistogram>(fragLen));
    histograms.push_back(slot->counts.back().get());
  }
  slot->scanner = std::make_unique<MultiScanner>(histograms, kernel);
  freeSlots_.push_back(slot.get());
  slots_.push_back(std::move(slot));
}

// Feeds each region of the current record that the `positions` positions
// from recordPos_ on reach to its own scanner, opening the regions that
// start among them and closing those that end before their last.
void RecordScan::scanRegions(const std::uint64_t* gc, const std::uint64_t* bad,
                             std::uint64_t positions) {
  if (recordRegions_ == nullptr) return;
  const std::uint64_t from = recordPos_;
  const std::uint64_t to = recordPos_ + positions;
  while (nextRegion_ < recordRegions_->size() &&
         (*recordRegions_)[nextRegion_].start < to) {
    if (freeSlots_.empty()) makeRegionSlot(*kernel_);
    RegionSlot* slot = freeSlots_.back();
    freeSlots_.pop_back();
    slot->region = &(*recordRegions_)[nextRegion_++];
    slot->positions = 0;
    slot->scanner->startFile();
    openRegions_.push_back(slot);
  }
  for (std::size_t o = 0; o < openRegions_.size();) {
    RegionSlot& slot = *openRegions_[o];
    const std::uint64_t start = std::max(from, slot.region->start);
    const std::uint64_t end = std::min(to, slot.region->end);
    if (start < end) {
      const std::uint64_t count = end - start;
      const std::size_t words = static_cast<std::size_t>((count + 63) / 64);
      if (cutGc_.size() < words) {
        cutGc_.resize(words);
        cutBad_.resize(words);
      }
      cutBits(gc, start - from, count, cutGc_.data());
      cutBits(bad, start - from, count, cutBad_.data());
      slot.scanner->scanBits(cutGc_.data(), cutBad_.data(), count);
      slot.positions += count;
    }
    // A position after the region's end: its last window is judged.
    if (to > slot.region->end) {
      closeRegion(o, true);
    } else {
      ++o;
    }
  }
}

// Ends open region `open`: with `followed`, one position that is not a base
// follows it (the record goes on), so that the window ending at its last
// position is judged, as the record's positions after it would let it be.
void RecordScan::closeRegion(std::size_t open, bool followed) {
  RegionSlot& slot = *openRegions_[open];
  if (followed) {
    const std::uint64_t none = 0;
    const std::uint64_t notABase = 1;
    slot.scanner->scanBits(&none, &notABase, 1);
    ++slot.positions;
  }
  slot.scanner->finishFile();
  // Kept for the input until it is finished, so that a text dropped before
  // its end (startFile) leaves no count behind.
  fileRegions_.emplace_back();
  FileRegion& kept = fileRegions_.back();
  kept.label = slot.region->label;
  for (std::size_t l = 0; l < slot.counts.size(); ++l) {
    // A region no longer than a fragment has no window to take.
    kept.byLength.push_back(
        slot.positions <= static_cast<std::uint64_t>(plan_.fragLens[l])
            ? noCounts(plan_.fragLens[l])
            : takeCountRange(slot.counts[l].get()));
  }
  slot.region = nullptr;
  freeSlots_.push_back(&slot);
  openRegions_.erase(openRegions_.begin() + static_cast<long>(open));
}

// Drops the regions left open by an input that ends unfinished, and their
// counts.
void RecordScan::dropRegions() {
  for (RegionSlot* slot : openRegions_) {
    slot->scanner->startFile();
    for (const std::unique_ptr<GcHistogram>& counts : slot->counts) {
      if (slot->positions > static_cast<std::uint64_t>(counts->fragLen())) {
        counts->clear();
      }
    }
    slot->region = nullptr;
    freeSlots_.push_back(slot);
  }
  openRegions_.clear();
  recordRegions_ = nullptr;
  fileRegions_.clear();
}

void RecordScan::endRecord() {
  if (!inRecord_) return;
  inRecord_ = false;
  while (!openRegions_.empty()) closeRegion(0, false);
  recordRegions_ = nullptr;
  if (!plan_.withinRecords) return;
  // The next record is scanned as a file of its own.
  scanner_->finishFile();
  if (byRecord()) {
    RecordCounts record;
    record.name = std::move(recordName_);
    for (std::size_t l = 0; l < counts_.size(); ++l) {
      // A record no longer than a fragment has no window to take.
      const bool counted = recordPos_ - recordStart_ >
                           static_cast<std::uint64_t>(plan_.fragLens[l]);
      record.byLength.push_back(counted ? takeCountRange(counts_[l].get())
                                        : noCounts(plan_.fragLens[l]));
    }
    records_.push_back(std::move(record));
  }
}

void RecordScan::scanFastaText(const char* data, std::size_t size) {
  if (textOnly_) {
    textScanner_->scanBlock(data, size);
    fileBound_ += size;
    return;
  }
  text_.feed(data, size, *this);
}

void RecordScan::scanSequenceBits(const std::uint64_t* gc,
                                  const std::uint64_t* bad,
                                  std::uint64_t positions) {
  text_.feedBits(gc, bad, positions, *this);
}

void RecordScan::sequence(std::uint64_t* gc, std::uint64_t* bad,
                          std::uint64_t positions) {
  scanBits(gc, bad, positions);
}

void RecordScan::scanBits(std::uint64_t* gc, std::uint64_t* bad,
                          std::uint64_t positions) {
  // Sequence before the first header is a record without a name.
  if (!inRecord_) startRecord("");
  if (mask_.active()) mask_.apply(recordPos_, positions, gc, bad);
  if (byRegion()) {
    scanRegions(gc, bad, positions);
  } else if (textOnly_) {
    textScanner_->scanBits(gc, bad, positions);
  } else {
    scanner_->scanBits(gc, bad, positions);
  }
  recordPos_ += positions;
  fileBound_ += positions;
}

void RecordScan::finishFile() {
  text_.finish(*this);
  endRecord();
  if (textOnly_) {
    textScanner_->finishFile();
  } else {
    scanner_->finishFile();
  }
  for (std::size_t l = 0; l < counts_.size(); ++l) {
    if (!byRecord() && !byRegion() &&
        fileBound_ > static_cast<std::uint64_t>(plan_.fragLens[l])) {
      fileCounts_[l] = takeCountRange(counts_[l].get());
    }
  }
  for (const FileRegion& region : fileRegions_) {
    for (std::size_t l = 0; l < region.byLength.size(); ++l) {
      addCountRange(region.byLength[l], &regionCounts_[region.label][l]);
    }
  }
  fileRegions_.clear();
  fileBound_ = 0;
}

}  // namespace gcwindow
