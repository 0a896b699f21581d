#include "survey/BreakdownJob.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>

#include "survey/WholeRead.h"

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

// The stream's work offered to the run's threads while a file is read in
// pieces: each unit is a turn at GzipRecordStream::work.
struct BreakdownJob::StreamShare : SharedWork {
  explicit StreamShare(BreakdownJob* owner) : job(owner) {}

  bool unitWaiting(unsigned worker) const override {
    std::lock_guard<std::mutex> lock(mutex);
    return stream != nullptr && worker < job->streamWorkers_.size() &&
           stream->wantsHelpers();
  }
  std::uint64_t takeUnit(unsigned) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++helpers;
    return 0;
  }
  void runUnit(unsigned worker, std::uint64_t) override {
    GzipRecordStream* working = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex);
      working = stream;
    }
    if (working != nullptr) working->work(*job->streamWorkers_[worker], false);
    std::lock_guard<std::mutex> lock(mutex);
    --helpers;
    helpersGone.notify_all();
  }

  BreakdownJob* const job;
  mutable std::mutex mutex;
  std::condition_variable helpersGone;
  GzipRecordStream* stream = nullptr;  // while a file is read in pieces
  unsigned helpers = 0;
  std::atomic<bool> inUse{false};  // a file holds the stream
};

BreakdownJob::BreakdownJob(const ScanPlan& plan, const ScanKernel& kernel,
                           unsigned threads, std::size_t inputs,
                           BreakdownSink* sink,
                           const GzipPieceSettings& gzipPieces)
    : sink_(sink), gzipPieces_(gzipPieces) {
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
    stream_ = std::make_unique<GzipRecordStream>();
    share_ = std::make_unique<StreamShare>(this);
    for (unsigned w = 0; w < std::min(threads, MAX_THREADS); ++w) {
      streamWorkers_.push_back(
          std::make_unique<GzipRecordStream::Worker>(kernel));
    }
  } catch (const std::bad_alloc&) {
    // Short of memory for the stream, or for a few threads' share of it.
  }
  if (streamWorkers_.size() < 2) {
    streamWorkers_.clear();
    share_.reset();
    stream_.reset();
    return;
  }
  pieceThreads_ = std::clamp(
      availableCpus(), 1u, static_cast<unsigned>(streamWorkers_.size()));
}

BreakdownJob::~BreakdownJob() = default;

unsigned BreakdownJob::threads() const {
  return static_cast<unsigned>(
      std::max(scans_.size(), streamWorkers_.size()));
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
  if (stream_ == nullptr || !input.regularFile() ||
      share_->inUse.exchange(true)) {
    return false;
  }
  RecordScan& scan = *scans_[worker];
  std::vector<bool> excludeMet = scan.mask().excludeMet();
  std::vector<bool> includeMet = scan.mask().includeMet();
  ScanReader reader(scan);
  const ByteSource source = ByteSource::ofRange(input.fd(), 0, input.size());
  if (!stream_->start(source, input.size(), pieceThreads_, gzipPieces_,
                      &reader, [&input] { input.wake(); })) {
    share_->inUse.store(false);
    return false;
  }
  scan.startFile();
  {
    std::lock_guard<std::mutex> lock(share_->mutex);
    share_->stream = stream_.get();
  }
  input.share(share_.get());
  input.wake();
  stream_->work(*streamWorkers_[worker], true);
  {
    std::unique_lock<std::mutex> lock(share_->mutex);
    share_->stream = nullptr;
    share_->helpersGone.wait(lock, [this] { return share_->helpers == 0; });
  }
  const bool read = stream_->doubt() == nullptr;
  const std::uint64_t text = stream_->textBytes();
  share_->inUse.store(false);
  if (!read) {
    // What the pieces gave is dropped: the file is read whole.
    scan.restoreMet(std::move(excludeMet), std::move(includeMet));
    ::lseek(input.fd(), 0, SEEK_SET);
    return false;
  }
  scan.finishFile();
  ++filesInPieces_;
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

std::vector<bool> BreakdownJob::excludeMet() const {
  return metByAny(&RecordMask::excludeMet);
}

std::vector<bool> BreakdownJob::includeMet() const {
  return metByAny(&RecordMask::includeMet);
}

}  // namespace gcwindow
