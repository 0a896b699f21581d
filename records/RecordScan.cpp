#include "records/RecordScan.h"

#include <algorithm>
#include <cstring>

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
      text_(kernel, plan.byRecord || mask_.active()) {
  if (plan_.byRecord) plan_.withinRecords = true;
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
  if (plan_.byRecord) recordName_.assign(name.data(), name.size());
}

void RecordScan::endRecord() {
  if (!inRecord_) return;
  inRecord_ = false;
  if (!plan_.withinRecords) return;
  // The next record is scanned as a file of its own.
  scanner_->finishFile();
  if (plan_.byRecord) {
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
  if (textOnly_) {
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
    if (!plan_.byRecord &&
        fileBound_ > static_cast<std::uint64_t>(plan_.fragLens[l])) {
      fileCounts_[l] = takeCountRange(counts_[l].get());
    }
  }
  fileBound_ = 0;
}

}  // namespace gcwindow
