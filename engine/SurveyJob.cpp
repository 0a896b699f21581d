#include "engine/SurveyJob.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

#include "engine/GzipPieceScan.h"
#include "engine/RangeScan.h"
#include "engine/TwoBitRanges.h"
#include "engine/WholeRead.h"
#include "io/BgzfDecoder.h"
#include "io/GzipPieces.h"
#include "io/InputShape.h"
#include "io/LineEnds.h"

namespace gcwindow {
namespace {

// Batches in a BGZF ring: one per thread and one more, up to this many.
constexpr unsigned MAX_BGZF_SLOTS = 16;
// A file is never cut into more ranges than this.
constexpr std::uint64_t MAX_RANGES = 1 << 20;
// gzip files read in pieces at once: each holds its pieces' starts (33 KiB
// a piece) and a histogram, so that the memory does not grow with the
// number of threads.
constexpr unsigned GZIP_FILES_IN_PIECES = 2;

FileOutcome outcomeOf(InputFault fault, const FaultDetail& detail) {
  FileOutcome outcome;
  outcome.opened = true;
  outcome.fault = fault;
  char text[FAULT_TEXT_BYTES];
  describeFault(fault, detail, text, sizeof text);
  outcome.faultText = text;
  return outcome;
}

}  // namespace

// One of the N threads and what it works with. A thread that only inflates
// has no histogram and no scanner.
struct SurveyJob::Worker {
  GcHistogram* result = nullptr;
  std::unique_ptr<GcHistogram> ownResult;
  std::unique_ptr<FileScan> files;  // its scanner serves every unit
  std::unique_ptr<RangeScan> ranges;
  std::unique_ptr<TwoBitRangeScan> twoBitRanges;
  std::unique_ptr<BgzfInflater> inflater;
  std::unique_ptr<BgzfDecoder> bgzf;  // for the BGZF files it opens
  std::unique_ptr<InputProbe> probe;
  // For gzip in pieces: a locator, an inflater and scan, and a scanner
  // whose histogram holds one piece's counts until they join the file's.
  std::unique_ptr<GzipPieceLocator> locator;
  std::unique_ptr<GzipPieceScan> pieceScan;
  std::unique_ptr<GcHistogram> pieceCounts;
  std::unique_ptr<WindowScanner> pieceScanner;
};

// A gzip file read in pieces: its pieces and the counts they add up to,
// which join the run's only once the pieces are known to be the file's
// text.
struct SurveyJob::GzipFile {
  GzipFile(std::size_t maxPieces, int fragLen)
      : pieces(maxPieces), counts(fragLen) {}
  GzipPieces pieces;
  GcHistogram counts;
  bool inUse = false;  // under the job's gzipMutex_
};

// An input whose reading is shared: the ranges of a plain file or of a 2bit
// genome's positions, or the turns at inflating a BGZF file's blocks.
struct SurveyJob::SharedInput : SharedWork {
  enum class Kind { kRanges, kBgzf, kGzip };

  SurveyJob* job = nullptr;
  InputRun* input = nullptr;
  Kind kind = Kind::kRanges;
  // Guards what the units tell back.
  std::mutex mutex;
  // Ranges: those handed out (under the engine's lock) and those done, the
  // first (in file order) whose read failed, and CR LF seen in any.
  std::uint64_t ranges = 0;
  std::uint64_t nextRange = 0;
  std::uint64_t rangesDone = 0;
  std::uint64_t faultRange = ~std::uint64_t{0};
  int faultErrno = 0;
  bool crlf = false;
  // A 2bit genome cut into ranges of its positions: the plan, and the fault
  // of the first range (in file order) that ended early.
  bool twoBit = false;
  TwoBitPlan plan;
  TwoBitRangeOutcome rangeFault;
  std::atomic<std::uint64_t> bytesRead{0};  // of the file, told as read
  // BGZF: the opener's decoder and scanner, the threads helping, and what
  // its text has shown so far (handed to one thread at a time).
  BgzfDecoder* decoder = nullptr;
  WindowScanner* scanner = nullptr;
  std::condition_variable helpersGone;
  unsigned helpers = 0;  // under the engine's lock to join, `mutex` to leave
  LineEndProbe lineEnds{lineEndPeriod(Compression::kGzip)};
  // gzip in pieces: the file's pieces; "locate piece k" units (k from 1)
  // handed out and done, then "inflate and scan" units, one per piece
  // inflated; and whether the locating was given up (a stream whose
  // windows stay unknown).
  GzipFile* gzip = nullptr;
  bool inflating = false;
  // Piece 1 is located alone first: a stream whose windows stay unknown
  // there (gzip -1 to -3, often) is given up after one locate's work.
  bool probing = true;
  std::size_t nextLocate = 1;
  std::size_t locatesDone = 0;
  bool givenUp = false;
  std::size_t inflated[GzipPieces::MAX_PIECES] = {};
  std::size_t inflateCount = 0;
  std::size_t nextInflate = 0;
  std::size_t inflatesDone = 0;

  void reset(SurveyJob* owner, InputRun* run, Kind how) {
    job = owner;
    input = run;
    kind = how;
    ranges = nextRange = rangesDone = 0;
    faultRange = ~std::uint64_t{0};
    faultErrno = 0;
    crlf = false;
    twoBit = false;
    rangeFault = TwoBitRangeOutcome();
    bytesRead.store(0);
    decoder = nullptr;
    scanner = nullptr;
    helpers = 0;
    gzip = nullptr;
    inflating = false;
    probing = true;
    nextLocate = 1;
    locatesDone = 0;
    givenUp = false;
    inflateCount = nextInflate = inflatesDone = 0;
  }

  bool unitWaiting(unsigned worker) const override {
    if (kind == Kind::kBgzf) return decoder->wantsHelpers();
    if (worker >= job->scanningThreads_) return false;
    if (kind == Kind::kGzip) {
      std::lock_guard<std::mutex> lock(gzipUnits);
      return inflating ? nextInflate < inflateCount
                       : !givenUp && nextLocate < gzip->pieces.pieces() &&
                             (!probing || nextLocate == 1);
    }
    return nextRange < ranges;
  }
  std::uint64_t takeUnit(unsigned) override {
    if (kind == Kind::kBgzf) {
      std::lock_guard<std::mutex> lock(mutex);
      ++helpers;
      return 0;
    }
    if (kind == Kind::kGzip) {
      std::lock_guard<std::mutex> lock(gzipUnits);
      // Even units locate piece unit / 2; odd ones inflate it.
      if (inflating) return 2 * inflated[nextInflate++] + 1;
      return 2 * nextLocate++;
    }
    return nextRange++;
  }
  // Guards the gzip units' counts (taken with the engine's lock held).
  mutable std::mutex gzipUnits;
  void runUnit(unsigned worker, std::uint64_t unit) override;

  // The BGZF text in order, from whichever thread holds the reader's turn.
  void scanBgzfText(const char* text, std::size_t size) {
    lineEnds.feed(text, size);
    scanner->scanBlock(text, size);
    const std::uint64_t consumed = decoder->bytesConsumed();
    input->read(consumed - bytesRead.exchange(consumed), size);
  }
};

SurveyJob::SurveyJob(GcHistogram* histogram, const ScanKernel& kernel,
                     const SurveySettings& settings)
    : histogram_(histogram),
      settings_(settings),
      fragLen_(histogram->fragLen()) {
  const unsigned threads = std::clamp(settings.threads, 1u, MAX_THREADS);
  inputs_.reserve(threads + 1);
  for (unsigned i = 0; i <= threads; ++i) {
    inputs_.push_back(std::make_unique<SharedInput>());
  }
  try {
    makeWorkers(kernel, threads);
  } catch (const std::bad_alloc&) {
    // Each thread needs buffers of its own: short of memory for them, the
    // run takes one thread, with the same counts.
    workers_.clear();
    gzipFiles_.clear();
    makeWorkers(kernel, 1);
  }
}

// Makes the state of `threads` threads.
void SurveyJob::makeWorkers(const ScanKernel& kernel, unsigned threads) {
  const std::uint64_t f = static_cast<std::uint64_t>(fragLen_);
  // The histogram, the window rings and, for short fragments, the kernels'
  // interleaved copies.
  const std::uint64_t scanBytes =
      8 * (f + 1) + f / 4 + (f <= 32767 ? 32 * (f + 1) : 0);
  scanningThreads_ = scanBytes <= SHARED_SCAN_BYTES ? threads : 1;
  workers_.reserve(threads);
  for (unsigned w = 0; w < threads; ++w) {
    auto worker = std::make_unique<Worker>();
    if (w < scanningThreads_) {
      if (w == 0) {
        worker->result = histogram_;
      } else {
        worker->ownResult = std::make_unique<GcHistogram>(fragLen_);
        worker->result = worker->ownResult.get();
      }
      worker->files = std::make_unique<FileScan>(worker->result, kernel);
    }
    if (threads > 1) {
      if (w < scanningThreads_) {
        worker->ranges = std::make_unique<RangeScan>(fragLen_);
        worker->twoBitRanges = std::make_unique<TwoBitRangeScan>(fragLen_);
        worker->bgzf = std::make_unique<BgzfDecoder>(
            std::min(threads + 1, MAX_BGZF_SLOTS));
        worker->probe = std::make_unique<InputProbe>();
        worker->locator = std::make_unique<GzipPieceLocator>();
        worker->pieceScan = std::make_unique<GzipPieceScan>(fragLen_);
        worker->pieceCounts = std::make_unique<GcHistogram>(fragLen_);
        worker->pieceScanner =
            std::make_unique<WindowScanner>(worker->pieceCounts.get(), kernel);
      }
      worker->inflater = std::make_unique<BgzfInflater>();
    }
    workers_.push_back(std::move(worker));
  }
  if (scanningThreads_ > 1) {
    pieceThreads_ = std::clamp(availableCpus(), 1u, threads);
    const std::size_t maxPieces = std::min<std::size_t>(
        GzipPieces::MAX_PIECES,
        std::max<std::size_t>(2, GzipPlan::PIECES_PER_THREAD * pieceThreads_));
    for (unsigned g = 0; g < GZIP_FILES_IN_PIECES; ++g) {
      gzipFiles_.push_back(std::make_unique<GzipFile>(maxPieces, fragLen_));
    }
  }
}

SurveyJob::~SurveyJob() = default;

unsigned SurveyJob::threads() const {
  return static_cast<unsigned>(workers_.size());
}

bool SurveyJob::opensInputs(unsigned worker) const {
  return worker < scanningThreads_;
}

void SurveyJob::runEnded() {
  for (const std::unique_ptr<Worker>& worker : workers_) {
    if (worker->ownResult == nullptr) continue;
    // Counts of one run's windows: their sum fits, as each is below the
    // run's windows.
    const GcHistogram::AddStatus added = *histogram_ += *worker->ownResult;
    static_cast<void>(added);
    worker->ownResult->clear();
  }
}

// Reads the input as io/InputShape says it may be read: a plain file large
// enough is cut into ranges for every thread to take, a 2bit genome into
// ranges of its positions, a BGZF file is read here with help, anything
// else is read here whole.
void SurveyJob::read(unsigned w, InputRun& input) {
  Worker& worker = *workers_[w];
  if (workers_.size() > 1 && input.regularFile() &&
      input.slot() < inputs_.size()) {
    const InputShape shape = worker.probe->probe(
        input.fd(), input.size(), *worker.bgzf, *worker.inflater);
    switch (shape.access) {
      case ReadAccess::kTextRanges:
        if (cutIntoRanges(input)) return;
        break;
      case ReadAccess::kTwoBitRanges:
        if (cutTwoBit(worker, input)) return;
        break;
      case ReadAccess::kBgzfBlocks:
        readBgzf(worker, input);
        return;
      case ReadAccess::kGzipPieces:
        if (cutGzip(input)) return;
        break;
      case ReadAccess::kWhole:
        break;
    }
  }
  readWhole(worker, input);
}

std::uint64_t SurveyJob::rangesFor(std::uint64_t size) const {
  if (scanningThreads_ < 2) return 1;
  std::uint64_t bytes = settings_.rangeBytes;
  if (bytes == 0) {
    bytes = std::max(
        {MIN_RANGE_BYTES,
         RANGE_BYTES_PER_FRAGMENT_BASE * static_cast<std::uint64_t>(fragLen_),
         size / (RANGES_PER_THREAD * workers_.size())});
  }
  return std::min(size / bytes, MAX_RANGES);
}

// A plain file of text is cut into ranges when it is large enough; then the
// ranges are up for every thread to take.
bool SurveyJob::cutIntoRanges(InputRun& input) {
  const std::uint64_t ranges = rangesFor(input.size());
  if (ranges < 2) return false;
  SharedInput& shared = *inputs_[input.slot()];
  shared.reset(this, &input, SharedInput::Kind::kRanges);
  shared.ranges = ranges;
  input.share(&shared);
  return true;
}

// A 2bit genome is cut into ranges of its positions when there are threads
// to share, bases enough for two ranges (a base takes a quarter of a byte,
// so a smaller file is read whole without a walk), and a plan of two ranges
// or more.
bool SurveyJob::cutTwoBit(Worker& worker, InputRun& input) {
  if (scanningThreads_ < 2) return false;
  std::uint64_t positions = settings_.rangeBytes;
  if (positions == 0) {
    positions =
        std::max(MIN_RANGE_BYTES, RANGE_BYTES_PER_FRAGMENT_BASE *
                                      static_cast<std::uint64_t>(fragLen_));
  }
  if (input.size() < positions / 2) return false;
  SharedInput& shared = *inputs_[input.slot()];
  shared.reset(this, &input, SharedInput::Kind::kRanges);
  if (!shared.plan.make(worker.twoBitRanges->decoder(),
                        ByteSource::ofRange(input.fd(), 0, input.size()),
                        positions) ||
      shared.plan.ranges() < 2) {
    return false;
  }
  shared.twoBit = true;
  shared.ranges = shared.plan.ranges();
  input.share(&shared);
  return true;
}

// An input read from start to end by one thread through an InputFile, as a
// run on one thread reads every input.
void SurveyJob::readWhole(Worker& worker, InputRun& input) {
  input.finish(gcwindow::readWhole(*worker.files, input));
}

void SurveyJob::SharedInput::runUnit(unsigned w, std::uint64_t unit) {
  Worker& worker = *job->workers_[w];
  if (kind == Kind::kGzip) {
    if (unit % 2 == 0) {
      job->locatePiece(worker, *this, unit / 2);
    } else {
      job->inflatePiece(worker, *this, unit / 2);
    }
    return;
  }
  if (kind == Kind::kBgzf) {
    decoder->work(*worker.inflater, false,
                  [this](const char* text, std::size_t size) {
                    scanBgzfText(text, size);
                  });
    std::lock_guard<std::mutex> lock(mutex);
    --helpers;
    helpersGone.notify_all();
    return;
  }
  if (twoBit) {
    job->readTwoBitRange(worker, *this, static_cast<std::size_t>(unit));
  } else {
    job->readRange(worker, *this, unit);
  }
}

void SurveyJob::readRange(Worker& worker, SharedInput& shared,
                          std::uint64_t range) {
  InputRun& input = *shared.input;
  const RangeOutcome ranged = worker.ranges->scan(
      RangeText::ofFile(input.fd(), input.size()),
      cutPoint(input.size(), shared.ranges, range),
      cutPoint(input.size(), shared.ranges, range + 1), worker.files->scanner(),
      [&shared](std::uint64_t bytes) {
        shared.bytesRead.fetch_add(bytes);
        shared.input->read(bytes, bytes);
      });
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (ranged.readErrno != 0 && range < shared.faultRange) {
      shared.faultRange = range;
      shared.faultErrno = ranged.readErrno;
    }
    shared.crlf = shared.crlf || ranged.crlfLineEnds;
  }
  rangeDone(worker, shared);
}

// A range of a 2bit genome's positions; its fault, when it ended early, is
// the file's if no range before it ended early too.
void SurveyJob::readTwoBitRange(Worker& worker, SharedInput& shared,
                                std::size_t range) {
  InputRun& input = *shared.input;
  const TwoBitRangeOutcome ranged = worker.twoBitRanges->scan(
      ByteSource::ofRange(input.fd(), 0, input.size()), shared.plan, range,
      worker.files->scanner(),
      [&shared](std::uint64_t bytes, std::uint64_t positions) {
        shared.bytesRead.fetch_add(bytes);
        shared.input->read(bytes, positions);
      });
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (ranged.fault != InputFault::kNone && range < shared.faultRange) {
      shared.faultRange = range;
      shared.rangeFault = ranged;
    }
  }
  rangeDone(worker, shared);
}

// Counts a range done; the last range done finishes the file, with the fault
// of the first range that ended early: for a 2bit genome with none, the
// plan's, the fault a whole read meets after the planned records.
void SurveyJob::rangeDone(Worker& worker, SharedInput& shared) {
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (++shared.rangesDone < shared.ranges) return;
  }
  ++worker.result->filesRead;
  FileOutcome outcome;
  if (shared.twoBit) {
    outcome = shared.rangeFault.fault != InputFault::kNone
                  ? outcomeOf(shared.rangeFault.fault, shared.rangeFault.detail)
                  : outcomeOf(shared.plan.fault(), shared.plan.faultDetail());
  } else {
    FaultDetail detail;
    detail.readErrno = shared.faultErrno;
    outcome = outcomeOf(
        shared.faultErrno != 0 ? InputFault::kReadError : InputFault::kNone,
        detail);
    outcome.crlfLineEnds = shared.crlf;
  }
  shared.input->finish(outcome);
}

// A gzip file that is not BGZF is cut into pieces when a GzipFile is free
// and its plan has two pieces or more; then the "locate" units are up for
// every thread to take.
bool SurveyJob::cutGzip(InputRun& input) {
  if (scanningThreads_ < 2) return false;
  GzipFile* file = nullptr;
  {
    std::lock_guard<std::mutex> lock(gzipMutex_);
    for (const std::unique_ptr<GzipFile>& g : gzipFiles_) {
      if (!g->inUse) {
        file = g.get();
        file->inUse = true;
        break;
      }
    }
  }
  if (file == nullptr) return false;
  if (!file->pieces.plan(ByteSource::ofRange(input.fd(), 0, input.size()),
                         input.size(), pieceThreads_, settings_.gzipPieces)) {
    releaseGzip(file);
    return false;
  }
  file->counts.clear();
  SharedInput& shared = *inputs_[input.slot()];
  shared.reset(this, &input, SharedInput::Kind::kGzip);
  shared.gzip = file;
  if (file->pieces.pieces() < 2) {
    releaseGzip(file);
    return false;
  }
  input.share(&shared);
  return true;
}

void SurveyJob::releaseGzip(GzipFile* file) {
  std::lock_guard<std::mutex> lock(gzipMutex_);
  file->inUse = false;
}

// Locates piece k; the last locate done settles the pieces and puts up
// their "inflate and scan" units, or, when the locating was given up,
// reads the file whole.
void SurveyJob::locatePiece(Worker& worker, SharedInput& shared,
                            std::size_t k) {
  InputRun& input = *shared.input;
  GzipPieces& pieces = shared.gzip->pieces;
  worker.locator->locate(ByteSource::ofRange(input.fd(), 0, input.size()),
                         pieces.planned(), k, &pieces.start(k));
  bool wholeRead = false;
  {
    std::lock_guard<std::mutex> lock(shared.gzipUnits);
    if (pieces.start(k).markersStayed) shared.givenUp = true;
    shared.probing = false;
    ++shared.locatesDone;
    const bool allHandedOut =
        shared.givenUp || shared.nextLocate == pieces.pieces();
    if (!allHandedOut || shared.locatesDone + 1 < shared.nextLocate) return;
    if (shared.givenUp) {
      wholeRead = true;
    } else {
      pieces.settle();
      for (std::size_t p = 0; p < pieces.pieces(); ++p) {
        if (pieces.inflated(p)) shared.inflated[shared.inflateCount++] = p;
      }
      shared.inflating = true;
    }
  }
  if (wholeRead) {
    readGzipWhole(worker, shared);
  } else {
    // The probe's end, or the inflate units, may let threads in.
    input.wake();
  }
}

// Inflates piece k and scans its lines; the last piece done checks the
// pieces against the file's trailers and adds their counts to the run's, or
// drops them and reads the file whole.
void SurveyJob::inflatePiece(Worker& worker, SharedInput& shared,
                             std::size_t k) {
  InputRun& input = *shared.input;
  GzipFile& file = *shared.gzip;
  worker.pieceScan->scan(file.pieces, k,
                         ByteSource::ofRange(input.fd(), 0, input.size()),
                         *worker.pieceScanner);
  {
    std::lock_guard<std::mutex> lock(shared.gzipUnits);
    // Counts of windows of this file only: their sum fits.
    const GcHistogram::AddStatus added = file.counts += *worker.pieceCounts;
    static_cast<void>(added);
    worker.pieceCounts->clear();
    if (++shared.inflatesDone < shared.inflateCount) return;
  }
  if (file.pieces.verdict() != nullptr) {
    readGzipWhole(worker, shared);
    return;
  }
  const GcHistogram::AddStatus added = *worker.result += file.counts;
  static_cast<void>(added);
  ++worker.result->filesRead;
  // Its bytes are told once the pieces are the file's, so that a file read
  // whole after all is told once.
  std::uint64_t text = 0;
  for (std::size_t p = 0; p < shared.inflateCount; ++p) {
    text += file.pieces.outcome(shared.inflated[p]).textBytes;
  }
  input.read(input.size(), text);
  releaseGzip(&file);
  input.finish(outcomeOf(InputFault::kNone, FaultDetail()));
}

// The pieces are given up or in doubt: their counts are dropped and the
// file is read whole, as one thread reads it.
void SurveyJob::readGzipWhole(Worker& worker, SharedInput& shared) {
  releaseGzip(shared.gzip);
  ::lseek(shared.input->fd(), 0, SEEK_SET);
  readWhole(worker, *shared.input);
}

// A BGZF file, read by its opener with the threads that join in.
void SurveyJob::readBgzf(Worker& worker, InputRun& input) {
  SharedInput& shared = *inputs_[input.slot()];
  shared.reset(this, &input, SharedInput::Kind::kBgzf);
  BgzfDecoder& decoder = *worker.bgzf;
  WindowScanner& scanner = worker.files->scanner();
  decoder.start(input.fd(), input.size());
  scanner.startFile();
  shared.lineEnds.start();
  shared.decoder = &decoder;
  shared.scanner = &scanner;
  input.share(&shared);
  decoder.work(*worker.inflater, true,
               [&shared](const char* text, std::size_t size) {
                 shared.scanBgzfText(text, size);
               });
  {
    // The helpers may still be on their way out of the decoder.
    std::unique_lock<std::mutex> lock(shared.mutex);
    shared.helpersGone.wait(lock, [&shared] { return shared.helpers == 0; });
  }
  scanner.finishFile();
  ++worker.result->filesRead;
  FileOutcome outcome = outcomeOf(decoder.fault(), decoder.faultDetail());
  outcome.crlfLineEnds = shared.lineEnds.crlf();
  input.finish(outcome);
}

}  // namespace gcwindow
