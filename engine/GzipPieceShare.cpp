#include "engine/GzipPieceShare.h"

#include <unistd.h>

#include <algorithm>

#include "engine/WholeRead.h"

namespace gcwindow {
namespace {

// gzip files read in pieces at once: each holds its pieces' starts (33 KiB
// a piece) and a histogram, so that the memory does not grow with the
// number of threads.
constexpr unsigned FILES_IN_PIECES = 2;

}  // namespace

void GzipPieceFiles::make(unsigned threads, int fragLen) {
  pieceThreads_ = std::clamp(availableCpus(), 1u, threads);
  const std::size_t maxPieces = std::min<std::size_t>(
      GzipPieces::MAX_PIECES,
      std::max<std::size_t>(2, GzipPlan::PIECES_PER_THREAD * pieceThreads_));
  for (unsigned f = 0; f < FILES_IN_PIECES; ++f) {
    files_.push_back(std::make_unique<File>(maxPieces, fragLen));
  }
}

GzipPieceFiles::File* GzipPieceFiles::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::unique_ptr<File>& file : files_) {
    if (!file->inUse) {
      file->inUse = true;
      return file.get();
    }
  }
  return nullptr;
}

void GzipPieceFiles::giveBack(File* file) {
  std::lock_guard<std::mutex> lock(mutex_);
  file->inUse = false;
}

bool GzipPieceShare::read(unsigned, InputRun& input) {
  if (crew_.scanning < 2) return false;
  GzipPieceFiles::File* file = files_.take();
  if (file == nullptr) return false;
  GzipPieces& pieces = file->pieces;
  if (!pieces.plan(ByteSource::ofRange(input.fd(), 0, input.size()),
                   input.size(), files_.pieceThreads(),
                   crew_.settings.gzipPieces) ||
      pieces.pieces() < 2) {
    files_.giveBack(file);
    return false;
  }
  file->counts.clear();
  input_ = &input;
  file_ = file;
  probing_ = true;
  nextLocate_ = 1;
  locatesDone_ = 0;
  givenUp_ = false;
  inflating_ = false;
  inflateCount_ = nextInflate_ = inflatesDone_ = 0;
  input.share(this);
  return true;
}

bool GzipPieceShare::unitWaiting(unsigned worker) const {
  if (!scans(worker)) return false;
  std::lock_guard<std::mutex> lock(units_);
  return inflating_ ? nextInflate_ < inflateCount_
                    : !givenUp_ && nextLocate_ < file_->pieces.pieces() &&
                          (!probing_ || nextLocate_ == 1);
}

std::uint64_t GzipPieceShare::takeUnit(unsigned) {
  std::lock_guard<std::mutex> lock(units_);
  // Even units locate piece unit / 2; odd ones inflate it.
  if (inflating_) return 2 * inflated_[nextInflate_++] + 1;
  return 2 * nextLocate_++;
}

void GzipPieceShare::runUnit(unsigned w, std::uint64_t unit) {
  const std::size_t k = static_cast<std::size_t>(unit / 2);
  if (unit % 2 == 0) {
    locate(worker(w), k);
  } else {
    inflate(worker(w), k);
  }
}

// Locates piece k; the last locate done settles the pieces and offers
// their "inflate and scan" units, or, when the locating was given up,
// reads the file whole.
void GzipPieceShare::locate(SurveyWorker& worker, std::size_t k) {
  InputRun& input = *input_;
  GzipPieces& pieces = file_->pieces;
  worker.locator->locate(ByteSource::ofRange(input.fd(), 0, input.size()),
                         pieces.planned(), k, &pieces.start(k));
  bool wholeRead = false;
  {
    std::lock_guard<std::mutex> lock(units_);
    if (pieces.start(k).markersStayed) givenUp_ = true;
    probing_ = false;
    ++locatesDone_;
    const bool allHandedOut = givenUp_ || nextLocate_ == pieces.pieces();
    if (!allHandedOut || locatesDone_ + 1 < nextLocate_) return;
    if (givenUp_) {
      wholeRead = true;
    } else {
      pieces.settle();
      for (std::size_t p = 0; p < pieces.pieces(); ++p) {
        if (pieces.inflated(p)) inflated_[inflateCount_++] = p;
      }
      inflating_ = true;
    }
  }
  if (wholeRead) {
    readWholeAfterAll(worker);
  } else {
    // The probe's end, or the inflate units, may let threads in.
    input.wake();
  }
}

// Inflates piece k and scans its lines; the last piece done checks the
// pieces against the file's trailers and adds their counts to the run's, or
// drops them and reads the file whole.
void GzipPieceShare::inflate(SurveyWorker& worker, std::size_t k) {
  InputRun& input = *input_;
  GzipPieceFiles::File& file = *file_;
  worker.pieceScan->scan(file.pieces, k,
                         ByteSource::ofRange(input.fd(), 0, input.size()),
                         *worker.pieceScanner);
  {
    std::lock_guard<std::mutex> lock(units_);
    // Counts of windows of this file only: their sum fits.
    const GcHistogram::AddStatus added = file.counts += *worker.pieceCounts;
    static_cast<void>(added);
    worker.pieceCounts->clear();
    if (++inflatesDone_ < inflateCount_) return;
  }
  if (file.pieces.verdict() != nullptr) {
    readWholeAfterAll(worker);
    return;
  }
  const GcHistogram::AddStatus added = *worker.result += file.counts;
  static_cast<void>(added);
  ++worker.result->filesRead;
  // Its bytes are told once the pieces are the file's, so that a file read
  // whole after all is told once.
  std::uint64_t text = 0;
  for (std::size_t p = 0; p < inflateCount_; ++p) {
    text += file.pieces.outcome(inflated_[p]).textBytes;
  }
  input.read(input.size(), text);
  files_.giveBack(&file);
  input.finish(outcomeOf(InputFault::kNone, FaultDetail()));
}

// The pieces are given up or in doubt: their counts are dropped and the
// file is read whole, as one thread reads it.
void GzipPieceShare::readWholeAfterAll(SurveyWorker& worker) {
  files_.giveBack(file_);
  InputRun& input = *input_;
  ::lseek(input.fd(), 0, SEEK_SET);
  input.finish(readWhole(*worker.files, input));
}

}  // namespace gcwindow
