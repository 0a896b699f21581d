// GzipPieceShare reads a gzip file that is not BGZF in pieces (see
// io/GzipPieces and GzipPieceScan): the opener plans it, every scanning
// thread takes "locate piece k" units, the last of which settles the
// pieces, then "inflate and scan piece k" units, into counts of the file's
// own. The last piece done checks the pieces against the file's trailers:
// their counts then join the run's, and the file's bytes are told; on any
// doubt they are dropped and the file is read whole, as one thread reads
// it. Piece 1 is located alone first: a stream whose windows stay unknown
// there (gzip -1 to -3, often) is given up after one locate's work and read
// whole.
//
// Memory: the pieces' starts and counts live in GzipPieceFiles, a few
// files' worth shared by every slot's share, so that they do not grow with
// the number of threads; a share holds its units' counters (a few KiB).
// Units are handed out under the engine's lock and the share's own.
#ifndef GCWINDOW_ENGINE_GZIPPIECESHARE_H_
#define GCWINDOW_ENGINE_GZIPPIECESHARE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "counts/GcHistogram.h"
#include "engine/SurveyShare.h"
#include "io/GzipPieces.h"

namespace gcwindow {

// The gzip files a run can read in pieces at once, each with its pieces and
// the counts they add up to, which join the run's only once the pieces are
// known to be the file's text. Thread-safe.
class GzipPieceFiles {
 public:
  struct File {
    File(std::size_t maxPieces, int fragLen)
        : pieces(maxPieces), counts(fragLen) {}
    GzipPieces pieces;
    GcHistogram counts;
    bool inUse = false;  // under the files' mutex
  };

  // Makes the files for a run of `threads` threads (2 or more), each with
  // room for the pieces of a plan for `pieceThreads()`: no more than the
  // CPUs the process may run on, since threads beyond them inflate nothing
  // sooner and each piece costs a search for its start. Throws
  // std::bad_alloc when they can't be allocated.
  void make(unsigned threads, int fragLen);
  // Drops them: no file is read in pieces.
  void clear() { files_.clear(); }

  // The threads a file's pieces are planned for.
  unsigned pieceThreads() const { return pieceThreads_; }

  // A file not in use, now taken; null when every one is (or none was made).
  File* take();
  void giveBack(File* file);

 private:
  std::vector<std::unique_ptr<File>> files_;
  unsigned pieceThreads_ = 1;
  std::mutex mutex_;
};

class GzipPieceShare : public SurveyShare {
 public:
  GzipPieceShare(const SurveyCrew& crew, GzipPieceFiles& files)
      : SurveyShare(crew), files_(files) {}

  // Cuts the file into pieces when there are threads to share, a file of
  // GzipPieceFiles is free and the plan has two pieces or more; then the
  // "locate" units are offered.
  bool read(unsigned opener, InputRun& input) override;

  bool unitWaiting(unsigned worker) const override;
  std::uint64_t takeUnit(unsigned worker) override;
  void runUnit(unsigned worker, std::uint64_t unit) override;

 private:
  void locate(SurveyWorker& worker, std::size_t k);
  void inflate(SurveyWorker& worker, std::size_t k);
  void readWholeAfterAll(SurveyWorker& worker);

  GzipPieceFiles& files_;
  InputRun* input_ = nullptr;
  GzipPieceFiles::File* file_ = nullptr;
  // Under units_ (taken with the engine's lock held, too): the "locate
  // piece k" units (k from 1) handed out and done, whether the locating was
  // given up, then the pieces to inflate, one "inflate and scan" unit each,
  // handed out and done.
  mutable std::mutex units_;
  bool probing_ = true;  // piece 1 is being located alone
  std::size_t nextLocate_ = 1;
  std::size_t locatesDone_ = 0;
  bool givenUp_ = false;
  bool inflating_ = false;
  std::size_t inflated_[GzipPieces::MAX_PIECES] = {};
  std::size_t inflateCount_ = 0;
  std::size_t nextInflate_ = 0;
  std::size_t inflatesDone_ = 0;
};

}  // namespace gcwindow

#endif  // GCWINDOW_ENGINE_GZIPPIECESHARE_H_
