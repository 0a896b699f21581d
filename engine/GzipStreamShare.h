// GzipStreamShare offers a GzipRecordStream to the threads of a run: the
// thread that reads a gzip file large enough to cut owns the stream, and
// every thread of the run with nothing else to do joins in to locate and
// inflate its pieces, while the records come to the owner's reader in
// order. One file at a time: a file met while the stream is busy is left
// to be read whole.
//
// Memory, made at construction: the stream (its pool) and a
// GzipRecordStream::Worker per thread (about 3.4 MiB each).
#ifndef GCWINDOW_ENGINE_GZIPSTREAMSHARE_H_
#define GCWINDOW_ENGINE_GZIPSTREAMSHARE_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/GzipRecordStream.h"
#include "engine/RunEngine.h"
#include "io/GzipPieces.h"
#include "scan/KernelTable.h"

namespace gcwindow {

class GzipStreamShare : private SharedWork {
 public:
  // Makes the stream and a worker for each of up to `threads` threads,
  // cutting files as `settings` say. Short of memory for some workers it
  // works with fewer; throws std::bad_alloc when the stream or two workers
  // can't be made.
  GzipStreamShare(const ScanKernel& kernel, unsigned threads,
                  const GzipPieceSettings& settings = {});
  GzipStreamShare(const GzipStreamShare&) = delete;
  GzipStreamShare& operator=(const GzipStreamShare&) = delete;
  ~GzipStreamShare() override;

  // The threads that can work on the stream: 0 to threads() - 1.
  unsigned threads() const { return static_cast<unsigned>(workers_.size()); }

  // Reads the regular file `fd` (pread; its offset does not move) of `size`
  // bytes, of the run's input `input` (the engine's descriptor of it), on
  // thread `worker`, with the help of the run's free threads, its records
  // going to `reader`. Sets `*textBytes` to the text's size when it is
  // read. When the file is not cut or is in doubt, the caller reads the
  // same descriptor whole.
  PiecesRead read(unsigned worker, InputRun& input, int fd, std::uint64_t size,
                  GzipRecordStream::Reader& reader, std::uint64_t* textBytes);

  // The files read in pieces so far (PiecesRead::kRead).
  std::size_t filesRead() const { return filesRead_.load(); }

 private:
  bool unitWaiting(unsigned worker) const override;
  std::uint64_t takeUnit(unsigned worker) override;
  void runUnit(unsigned worker, std::uint64_t unit) override;

  const GzipPieceSettings settings_;
  std::unique_ptr<GzipRecordStream> stream_;
  std::vector<std::unique_ptr<GzipRecordStream::Worker>> workers_;
  // The threads pieces are planned for: no more than the CPUs the process
  // may run on, since more inflate nothing sooner.
  unsigned pieceThreads_ = 1;
  std::atomic<bool> busy_{false};
  std::atomic<std::size_t> filesRead_{0};

  mutable std::mutex mutex_;
  std::condition_variable helpersGone_;
  bool open_ = false;  // a file's units are offered
  unsigned helpers_ = 0;
};

}  // namespace gcwindow

#endif  // GCWINDOW_ENGINE_GZIPSTREAMSHARE_H_
