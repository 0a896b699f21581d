// SurveyJob is the plain run: every window of every input counted into one
// histogram, with the same counts, and the same events told in the same
// order for each input, whatever the number of threads. It runs on a
// RunEngine, which opens the inputs; how an input is read is what
// io/InputShape says it may be:
//   - whole, by the thread that opened it: a pipe, standard input, a plain
//     file too small to cut, gzip that is not BGZF (inflated on a second
//     thread when one is free and nothing else waits), and every input when
//     there is one thread;
//   - cut into byte ranges of plain text (see RangeScan), which every
//     thread takes from;
//   - cut into ranges of a 2bit genome's positions (see TwoBitRanges): the
//     opener walks its index and plans the cuts, and the threads share the
//     ranges, each reading with a decoder of its own;
//   - as BGZF: the opener reads it with BgzfDecoder, and threads with
//     nothing else to do join in to inflate its blocks;
//   - other gzip, cut into pieces (io/GzipPieces): every thread takes
//     "locate piece k" units, then "inflate and scan piece k" units (see
//     GzipPieceScan), into counts of the file's own that join the run's
//     only once the pieces' CRCs and lengths match the file's trailers; on
//     any doubt they are dropped and the file is read whole. Its bytes are
//     told once its pieces are done.
// Each thread that scans has its own scanner and histogram: the first
// thread's is the caller's, and the others' are added to it at the
// end of each run. The counts add up to those of one scan of each file (ranges
// count every window once, BGZF text is handed to one scanner in order); a
// plain file whose read fails part way counts what its ranges read. A 2bit
// genome's structure is checked whole before any range is scanned, and its
// ranges stop at the first faulty record, as a whole read stops there; CR LF
// line ends are probed at the same points of the text however it is read.
//
// Memory, made at construction: per thread, the buffers of an InputFile
// and, with two threads or more, a RangeScan buffer, a 2bit decoder for its
// ranges, a probe buffer, a BGZF inflate state and a ring of N + 1 batches
// (at most 16); for each thread that scans, a WindowScanner and a histogram;
// the shared state of N + 1 inputs; with two threads or more, per thread a
// gzip piece locator (1.25 MiB), inflater (2.1 MiB) and scanner, and for
// two gzip files in pieces at once their pieces' starts (33 KiB a piece, 4
// pieces a thread, at most 256) and a histogram. When a scanner and its
// histogram would take more than SHARED_SCAN_BYTES (fragment lengths above
// about two million), only the first thread scans and the others only inflate
// BGZF blocks, so memory does not grow with N times the histogram.
#ifndef GCWINDOW_ENGINE_SURVEYJOB_H_
#define GCWINDOW_ENGINE_SURVEYJOB_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "counts/GcHistogram.h"
#include "engine/RunEngine.h"
#include "io/GzipPieces.h"
#include "scan/KernelTable.h"

namespace gcwindow {

// How a run cuts its inputs.
struct SurveySettings {
  // Threads in all, the calling thread included; 1 or more.
  unsigned threads = 1;
  // Plain files are cut into ranges of this many bytes (the last up to twice
  // as long); 0 chooses from the file's size, the number of threads and the
  // fragment length. 2bit genomes are cut into ranges of this many positions
  // at least (fewer than TwoBitPlan::MAX_RANGES); 0 chooses from the
  // fragment length.
  std::uint64_t rangeBytes = 0;
  // How a gzip file that is not BGZF is cut into pieces (io/GzipPieces.h).
  GzipPieceSettings gzipPieces;
};

class SurveyJob : public RunJob {
 public:
  // A scanner and its histogram above this size are not given to every
  // thread.
  static constexpr std::uint64_t SHARED_SCAN_BYTES = 16 << 20;
  // Ranges of a plain file are at least this long, and long enough that the
  // lead-out of fragLen characters is a small part of them.
  static constexpr std::uint64_t MIN_RANGE_BYTES = 8 << 20;
  static constexpr std::uint64_t RANGE_BYTES_PER_FRAGMENT_BASE = 64;
  // Ranges per thread in a file large enough, so that threads that run at
  // different speeds end together.
  static constexpr std::uint64_t RANGES_PER_THREAD = 16;

  // Adds to `histogram`, which must outlive this object, scanning with
  // `kernel` on up to settings.threads threads. Makes every buffer the run
  // needs; short of memory for those of further threads, it works with
  // fewer (threads() says how many). Throws std::bad_alloc when even one
  // thread's can't be allocated.
  SurveyJob(GcHistogram* histogram, const ScanKernel& kernel,
            const SurveySettings& settings);
  SurveyJob(const SurveyJob&) = delete;
  SurveyJob& operator=(const SurveyJob&) = delete;
  ~SurveyJob() override;

  unsigned threads() const override;
  bool opensInputs(unsigned worker) const override;
  void read(unsigned worker, InputRun& input) override;
  // Adds every other thread's counts to the histogram, leaving theirs 0.
  void runEnded() override;

 private:
  struct Worker;
  struct SharedInput;
  struct GzipFile;

  void makeWorkers(const ScanKernel& kernel, unsigned threads);
  void readWhole(Worker& worker, InputRun& input);
  bool cutIntoRanges(InputRun& input);
  bool cutTwoBit(Worker& worker, InputRun& input);
  void readBgzf(Worker& worker, InputRun& input);
  bool cutGzip(InputRun& input);
  void releaseGzip(GzipFile* file);
  void locatePiece(Worker& worker, SharedInput& shared, std::size_t k);
  void inflatePiece(Worker& worker, SharedInput& shared, std::size_t k);
  void readGzipWhole(Worker& worker, SharedInput& shared);
  std::uint64_t rangesFor(std::uint64_t size) const;
  void readRange(Worker& worker, SharedInput& shared, std::uint64_t range);
  void readTwoBitRange(Worker& worker, SharedInput& shared, std::size_t range);
  void rangeDone(Worker& worker, SharedInput& shared);

  GcHistogram* const histogram_;
  const SurveySettings settings_;
  const int fragLen_;
  unsigned scanningThreads_ = 1;
  // The threads a gzip file's pieces are planned for: no more than the CPUs
  // the process may run on, since threads beyond them inflate nothing sooner
  // and each piece costs a search for its start.
  unsigned pieceThreads_ = 1;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<std::unique_ptr<SharedInput>> inputs_;  // by InputRun::slot()
  std::vector<std::unique_ptr<GzipFile>> gzipFiles_;
  std::mutex gzipMutex_;  // guards each GzipFile's inUse
};

}  // namespace gcwindow

#endif  // GCWINDOW_ENGINE_SURVEYJOB_H_
