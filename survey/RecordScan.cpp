#include "survey/RecordScan.h"

#include <algorithm>
#include <cstring>

namespace gcwindow {
namespace {

// Text is classified this many bytes at a time: the bits of one such piece
// (two streams of 64 Ki bits, 16 KiB) stay in the first-level cache while
// each fragment length's scanner reads them.
constexpr std::size_t CLASSIFY_BYTES = 64 * 1024;
constexpr std::size_t BIT_WORDS = CLASSIFY_BYTES / 64 + 1;

// The counts of a fragment length that has no window yet.
CountRange noCounts(int fragLen) {
  CountRange none;
  none.fragLen = fragLen;
  return none;
}

}  // namespace

RecordScan::RecordScan(const ScanPlan& plan, const ScanKernel& kernel)
    : plan_(plan),
      kernel_(&kernel),
      mask_(plan.exclude, plan.include),
      gcBits_(new std::uint64_t[BIT_WORDS]()),
      badBits_(new std::uint64_t[BIT_WORDS]()) {
  if (plan_.byRecord) plan_.withinRecords = true;
  textOnly_ =
      !plan_.withinRecords && !mask_.active() && plan_.fragLens.size() == 1;
  keepNames_ = plan_.byRecord || mask_.active();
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
  // An input left unfinished may have left counts behind.
  for (std::size_t l = 0; l < counts_.size(); ++l) {
    if (fileBound_ > static_cast<std::uint64_t>(plan_.fragLens[l])) {
      takeCountRange(counts_[l].get());
    }
    fileCounts_[l] = noCounts(plan_.fragLens[l]);
  }
  if (textOnly_) {
    textScanner_->startFile();
  } else {
    scanner_->startFile();
  }
  records_.clear();
  textBytes_ = 0;
  lineEnds_ = LineEndProbe(lineEndPeriod(input_.format().compression));
  atLineStart_ = true;
  inHeader_ = false;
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
  while (size > 0) {
    if (inHeader_) {
      scanHeader(&data, &size);
      continue;
    }
    const std::size_t piece = std::min(size, CLASSIFY_BYTES);
    std::uint64_t positions = 0;
    const std::size_t used = kernel_->classifyText(
        atLineStart_, reinterpret_cast<const unsigned char*>(data), piece,
        gcBits_.get(), badBits_.get(), &positions);
    if (positions > 0) scanBits(gcBits_.get(), badBits_.get(), positions);
    data += used;
    size -= used;
    if (used < piece) {
      // A header line starts here; its '>' is not part of the name.
      ++data;
      --size;
      inHeader_ = true;
      name_.clear();
      nameEnded_ = false;
    }
  }
}

void RecordScan::scanHeader(const char** data, std::size_t* size) {
  const char* const text = *data;
  const char* const eol =
      static_cast<const char*>(std::memchr(text, '\n', *size));
  const char* const end = eol != nullptr ? eol : text + *size;
  if (keepNames_ && !nameEnded_) {
    const char* stop = text;
    while (stop < end && *stop != ' ' && *stop != '\t') ++stop;
    name_.append(text, stop);
    nameEnded_ = stop < end;
  }
  if (eol == nullptr) {
    *data += *size;
    *size = 0;
    return;
  }
  *size -= static_cast<std::size_t>(eol + 1 - text);
  *data = eol + 1;
  inHeader_ = false;
  atLineStart_ = true;
  // A carriage return that ends the line belongs to the line end.
  if (!nameEnded_ && !name_.empty() && name_.back() == '\r') name_.pop_back();
  startRecord(name_);
}

void RecordScan::scanSequenceBits(const std::uint64_t* gc,
                                  const std::uint64_t* bad,
                                  std::uint64_t positions) {
  // Copied, so that masking leaves the caller's bits alone.
  constexpr std::uint64_t PIECE = (BIT_WORDS - 1) * 64;
  while (positions > 0) {
    const std::uint64_t count = std::min(positions, PIECE);
    const std::size_t words = static_cast<std::size_t>((count + 63) / 64);
    std::copy(gc, gc + words, gcBits_.get());
    std::copy(bad, bad + words, badBits_.get());
    scanBits(gcBits_.get(), badBits_.get(), count);
    gc += words;
    bad += words;
    positions -= count;
  }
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
  if (inHeader_) {
    // A header at the very end, without its line feed, still starts a
    // record.
    inHeader_ = false;
    if (!nameEnded_ && !name_.empty() && name_.back() == '\r') {
      name_.pop_back();
    }
    startRecord(name_);
  }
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
