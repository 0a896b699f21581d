#include "engine/BreakdownJob.h"

#include <algorithm>
#include <new>

#include "engine/WholeRead.h"

namespace gcwindow {
namespace {

// Hands the stream's records to a RecordScan, as its own reading of the
// text would.
class ScanReader : public GzipRecordStream::Reader {
 public:
  explicit ScanReader(RecordScan& scan) : scan_(scan) {}
  void startRecord(std::string_view name) override {
    scan_.startRecord(name, 0);
  }
  void sequence(const std::uint64_t* gc, const std::uint64_t* bad,
                std::uint64_t positions) override {
    scan_.scanSequenceBits(gc, bad, positions);
  }

 private:
  RecordScan& scan_;
};

}  // namespace

BreakdownJob::BreakdownJob(const ScanPlan& plan, const ScanKernel& kernel,
                           unsigned threads, std::size_t inputs,
                           BreakdownSink* sink,
                           const GzipPieceSettings& gzipPieces)
    : sink_(sink),
      labels_(plan.grouping == Grouping::kRegion ? plan.include : nullptr) {
  const std::size_t wanted =
      std::max<std::size_t>(1, std::min<std::size_t>(threads, inputs));
  scans_.reserve(wanted);
  scans_.push_back(std::make_unique<RecordScan>(plan, kernel));
  try {
    while (scans_.size() < wanted) {
      scans_.push_back(std::make_unique<RecordScan>(plan, kernel));
    }
  } catch (const std::bad_alloc&) {
    // Short of memory for more, the run scans its files on fewer threads,
    // with the same counts.
  }
  if (threads < 2) return;
  try {
    stream_ = std::make_unique<GzipStreamShare>(kernel, threads, gzipPieces);
  } catch (const std::bad_alloc&) {
    // Short of memory for the stream, gzip files are read whole.
  }
}

BreakdownJob::~BreakdownJob() = default;

unsigned BreakdownJob::threads() const {
  return std::max(static_cast<unsigned>(scans_.size()),
                  stream_ != nullptr ? stream_->threads() : 0u);
}

bool BreakdownJob::opensInputs(unsigned worker) const {
  return worker < scans_.size();
}

void BreakdownJob::read(unsigned worker, InputRun& input) {
  RecordScan& scan = *scans_[worker];
  FileOutcome outcome;
  if (!readInPieces(worker, input, &outcome)) {
    outcome = readWhole(scan, input);
  }
  // Results are handed over in command-line order; the file is closed first,
  // so that an input that waits holds no descriptor.
  input.closeFile();
  input.waitForTurn();
  sink_->add(input.index(), input.path(), scan);
  input.finish(outcome);
}

// Reads a gzip file large enough to cut with the stream, when it is free.
// Returns false when the file is still to be read: not cut, or in doubt
// (the scan's records and the regions' names met are then as before).
bool BreakdownJob::readInPieces(unsigned worker, InputRun& input,
                                FileOutcome* outcome) {
  if (stream_ == nullptr || !input.regularFile()) return false;
  RecordScan& scan = *scans_[worker];
  std::vector<bool> excludeMet = scan.mask().excludeMet();
  std::vector<bool> includeMet = scan.mask().includeMet();
  ScanReader reader(scan);
  scan.startFile();
  std::uint64_t text = 0;
  switch (
      stream_->read(worker, input, input.fd(), input.size(), reader, &text)) {
    case PiecesRead::kNotCut:
      return false;
    case PiecesRead::kInDoubt:
      // What the pieces gave is dropped: the file is read whole.
      scan.restoreMet(std::move(excludeMet), std::move(includeMet));
      return false;
    case PiecesRead::kRead:
      break;
  }
  scan.finishFile();
  input.read(input.size(), text);
  outcome->opened = true;
  return true;
}

std::vector<bool> BreakdownJob::metByAny(
    const std::vector<bool>& (RecordMask::*met)() const) const {
  std::vector<bool> any = (scans_[0]->mask().*met)();
  for (const auto& scan : scans_) {
    const std::vector<bool>& some = (scan->mask().*met)();
    for (std::size_t id = 0; id < any.size(); ++id) {
      if (some[id]) any[id] = true;
    }
  }
  return any;
}

void BreakdownJob::regionCounts(
    const std::function<void(std::string_view label, const CountRange&)>& take)
    const {
  if (labels_ == nullptr) return;
  for (std::size_t label = 0; label < labels_->labelCount(); ++label) {
    const std::size_t lengths = scans_[0]->regionCounts()[label].size();
    for (std::size_t l = 0; l < lengths; ++l) {
      CountRange sum = scans_[0]->regionCounts()[label][l];
      for (std::size_t s = 1; s < scans_.size(); ++s) {
        addCountRange(scans_[s]->regionCounts()[label][l], &sum);
      }
      take(labels_->label(label), sum);
    }
  }
}

std::vector<bool> BreakdownJob::excludeMet() const {
  return metByAny(&RecordMask::excludeMet);
}

std::vector<bool> BreakdownJob::includeMet() const {
  return metByAny(&RecordMask::includeMet);
}

}  // namespace gcwindow
