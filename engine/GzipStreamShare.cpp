/*
 * Lets one thread read a large gzip file through a shared GzipRecordStream while the run's idle
 * threads help. The owner claims the stream in read(), starts it, offers its units to the run, and
 * works as owner. Through the SharedWork hooks, other threads are counted in takeUnit and join as
 * helpers in runUnit. read() then closes the offer and waits for every helper to leave before it
 * reports.
 */
#include "engine/GzipStreamShare.h"

#include <algorithm>
#include <new>

namespace gcwindow {

GzipStreamShare::GzipStreamShare(const ScanKernel& kernel, unsigned threads,
                                 const GzipPieceSettings& settings)
    : settings_(settings), stream_(std::make_unique<GzipRecordStream>()) {
  // A run of one thread still gets two workers, since the stream must be shared.
  const unsigned wanted = std::clamp(threads, 2u, MAX_THREADS);
  workers_.reserve(wanted);
  try {
    while (workers_.size() < wanted) {
      workers_.push_back(std::make_unique<GzipRecordStream::Worker>(kernel));
    }
  } catch (const std::bad_alloc&) {
    // Fewer threads work on the pieces.
    if (workers_.size() < 2) throw;
  }
  pieceThreads_ = std::clamp(availableCpus(), 1u, this->threads());
}

GzipStreamShare::~GzipStreamShare() = default;

PiecesRead GzipStreamShare::read(unsigned worker, InputRun& input, int fd,
                                 std::uint64_t size,
                                 GzipRecordStream::Reader& reader,
                                 std::uint64_t* textBytes) {
  // exchange claims the stream: a second file arriving while one is read returns kNotCut
  // untouched.
  if (worker >= threads() || busy_.exchange(true)) return PiecesRead::kNotCut;
  if (!stream_->start(ByteSource::ofRange(fd, 0, size), size, pieceThreads_,
                      settings_, &reader, [&input] { input.wake(); })) {
    busy_.store(false);
    return PiecesRead::kNotCut;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
  }
  input.share(this);
  input.wake();
  stream_->work(*workers_[worker], true);
  {
    // Threads that took a unit may still be on their way out.
    std::unique_lock<std::mutex> lock(mutex_);
    open_ = false;
    // With open_ false, late runUnit calls skip work; waiting for helpers_ to reach zero keeps the
    // stream still while doubt and textBytes are read and busy_ released.
    helpersGone_.wait(lock, [this] { return helpers_ == 0; });
  }
  const bool read = stream_->doubt() == nullptr;
  *textBytes = stream_->textBytes();
  busy_.store(false);
  if (!read) return PiecesRead::kInDoubt;
  ++filesRead_;
  return PiecesRead::kRead;
}

bool GzipStreamShare::unitWaiting(unsigned worker) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_ && worker < threads() && stream_->wantsHelpers();
}

std::uint64_t GzipStreamShare::takeUnit(unsigned) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counted here, before runUnit, so read() waits for this thread even if it has not yet entered
  // work().
  ++helpers_;
  return 0;
}

void GzipStreamShare::runUnit(unsigned worker, std::uint64_t) {
  bool open = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open = open_;
  }
  if (open) stream_->work(*workers_[worker], false);
  std::lock_guard<std::mutex> lock(mutex_);
  --helpers_;
  helpersGone_.notify_all();
}

}  // namespace gcwindow
