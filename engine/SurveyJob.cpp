#include "engine/SurveyJob.h"

#include <algorithm>
#include <new>

#include "engine/BgzfShare.h"
#include "engine/GzipPieceShare.h"
#include "engine/RangeShare.h"
#include "engine/SurveyShare.h"
#include "engine/TwoBitRangeShare.h"
#include "engine/WholeRead.h"

namespace gcwindow {
namespace {

// Batches in a BGZF ring: one per thread and one more, up to this many.
constexpr unsigned MAX_BGZF_SLOTS = 16;

}  // namespace

// The shares of one input slot: one of each way an input may be read apart,
// so that any input can be shared whatever the others open beside it are.
struct SurveyJob::Slot {
  Slot(const SurveyCrew& crew, GzipPieceFiles& gzipFiles)
      : ranges(crew),
        twoBitRanges(crew),
        bgzf(crew),
        gzipPieces(crew, gzipFiles) {}

  // The share that reads an input as `access` says it may be read; null
  // for a whole read.
  SurveyShare* of(ReadAccess access) {
    switch (access) {
      case ReadAccess::kTextRanges:
        return &ranges;
      case ReadAccess::kTwoBitRanges:
        return &twoBitRanges;
      case ReadAccess::kBgzfBlocks:
        return &bgzf;
      case ReadAccess::kGzipPieces:
        return &gzipPieces;
      case ReadAccess::kWhole:
        break;
    }
    return nullptr;
  }

  RangeShare ranges;
  TwoBitRangeShare twoBitRanges;
  BgzfShare bgzf;
  GzipPieceShare gzipPieces;
};

SurveyJob::SurveyJob(GcHistogram* histogram, const ScanKernel& kernel,
                     const SurveySettings& settings)
    : histogram_(histogram),
      crew_(std::make_unique<SurveyCrew>(histogram->fragLen(), settings)),
      gzipFiles_(std::make_unique<GzipPieceFiles>()) {
  const unsigned threads = std::clamp(settings.threads, 1u, MAX_THREADS);
  slots_.reserve(threads + 1);
  for (unsigned i = 0; i <= threads; ++i) {
    slots_.push_back(std::make_unique<Slot>(*crew_, *gzipFiles_));
  }
  try {
    makeWorkers(kernel, threads);
  } catch (const std::bad_alloc&) {
    // Each thread needs buffers of its own: short of memory for them, the
    // run takes one thread, with the same counts.
    crew_->workers.clear();
    gzipFiles_->clear();
    makeWorkers(kernel, 1);
  }
}

// Makes the state of `threads` threads.
void SurveyJob::makeWorkers(const ScanKernel& kernel, unsigned threads) {
  const int fragLen = crew_->fragLen;
  const std::uint64_t f = static_cast<std::uint64_t>(fragLen);
  // The histogram, the window rings and, for short fragments, the kernels'
  // interleaved copies.
  const std::uint64_t scanBytes =
      8 * (f + 1) + f / 4 + (f <= 32767 ? 32 * (f + 1) : 0);
  const unsigned scanning = scanBytes <= SHARED_SCAN_BYTES ? threads : 1;
  crew_->scanning = scanning;
  crew_->workers.reserve(threads);
  for (unsigned w = 0; w < threads; ++w) {
    auto worker = std::make_unique<SurveyWorker>();
    if (w < scanning) {
      if (w == 0) {
        worker->result = histogram_;
      } else {
        worker->ownResult = std::make_unique<GcHistogram>(fragLen);
        worker->result = worker->ownResult.get();
      }
      worker->files = std::make_unique<FileScan>(worker->result, kernel);
    }
    if (threads > 1) {
      if (w < scanning) {
        worker->probe = std::make_unique<InputProbe>();
        worker->ranges = std::make_unique<RangeScan>(fragLen);
        worker->twoBitRanges = std::make_unique<TwoBitRangeScan>(fragLen);
        worker->bgzf = std::make_unique<BgzfDecoder>(
            std::min(threads + 1, MAX_BGZF_SLOTS));
        worker->locator = std::make_unique<GzipPieceLocator>();
        worker->pieceScan = std::make_unique<GzipPieceScan>(fragLen);
        worker->pieceCounts = std::make_unique<GcHistogram>(fragLen);
        worker->pieceScanner =
            std::make_unique<WindowScanner>(worker->pieceCounts.get(), kernel);
      }
      worker->inflater = std::make_unique<BgzfInflater>();
    }
    crew_->workers.push_back(std::move(worker));
  }
  if (scanning > 1) gzipFiles_->make(threads, fragLen);
}

SurveyJob::~SurveyJob() = default;

unsigned SurveyJob::threads() const {
  return static_cast<unsigned>(crew_->workers.size());
}

bool SurveyJob::opensInputs(unsigned worker) const {
  return worker < crew_->scanning;
}

void SurveyJob::runEnded() {
  for (const std::unique_ptr<SurveyWorker>& worker : crew_->workers) {
    if (worker->ownResult == nullptr) continue;
    // Counts of one run's windows: their sum fits, as each is below the
    // run's windows.
    const GcHistogram::AddStatus added = *histogram_ += *worker->ownResult;
    static_cast<void>(added);
    worker->ownResult->clear();
  }
}

// Reads the input as io/InputShape says it may be read: by the share of its
// ReadAccess, when that share takes it, else here whole, as a run on one
// thread reads every input.
void SurveyJob::read(unsigned w, InputRun& input) {
  SurveyWorker& worker = *crew_->workers[w];
  if (crew_->workers.size() > 1 && input.regularFile() &&
      input.slot() < slots_.size()) {
    const InputShape shape = worker.probe->probe(
        input.fd(), input.size(), *worker.bgzf, *worker.inflater);
    SurveyShare* const share = slots_[input.slot()]->of(shape.access);
    if (share != nullptr && share->read(w, input)) return;
  }
  input.finish(readWhole(*worker.files, input));
}

}  // namespace gcwindow
