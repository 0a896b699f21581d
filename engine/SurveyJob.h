// SurveyJob is the plain run: every window of every input counted into one
// histogram, with the same counts, and the same events told in the same
// order for each input, whatever the number of threads. It runs on a
// RunEngine, which opens the inputs; how an input is read is what
// io/InputShape says it may be:
//   - whole, by the thread that opened it: a pipe, standard input, a plain
//     file too small to cut, gzip that is not BGZF (inflated on a second
//     thread when one is free and nothing else waits), and every input when
//     there is one thread;
//   - cut into byte ranges of plain text (RangeShare, see RangeScan),
//     which every thread takes from;
//   - cut into ranges of a 2bit genome's positions (TwoBitRangeShare, see
//     TwoBitRanges): the opener walks its index and plans the cuts, and the
//     threads share the ranges, each reading with a decoder of its own;
//   - as BGZF (BgzfShare): the opener reads it with BgzfDecoder, and
//     threads with nothing else to do join in to inflate its blocks;
//   - other gzip, cut into pieces (GzipPieceShare, see io/GzipPieces):
//     every thread takes "locate piece k" units, then "inflate and scan
//     piece k" units (see GzipPieceScan), into counts of the file's own that
//     join the run's only once the pieces' CRCs and lengths match the file's
//     trailers; on any doubt they are dropped and the file is read whole.
//     Its bytes are told once its pieces are done.
// Each way of sharing is a SurveyShare (engine/SurveyShare.h) holding its
// own units and finishing its input; the input's ReadAccess picks it in one
// place (SurveyJob::Slot::of). Each thread that scans has its own scanner
// and histogram: the first thread's is the caller's, and the others' are
// added to it at the end of each run. The counts add up to those of one
// scan of each file (ranges count every window once, BGZF text is handed to
// one scanner in order); a plain file whose read fails part way counts what
// its ranges read. A 2bit genome's structure is checked whole before any
// range is scanned, and its ranges stop at the first faulty record, as a
// whole read stops there; CR LF line ends are probed at the same points of
// the text however it is read.
//
// Memory, made at construction: per thread, the buffers of an InputFile
// and, with two threads or more, a RangeScan buffer, a 2bit decoder for its
// ranges, a probe buffer, a BGZF inflate state and a ring of N + 1 batches
// (at most 16); for each thread that scans, a WindowScanner and a histogram;
// one share of each kind for each of the N + 1 inputs that can be open at
// once; with two threads or more, per thread a gzip piece locator (1.25
// MiB), inflater (2.1 MiB) and scanner, and for two gzip files in pieces at
// once their pieces' starts (33 KiB a piece, 4 pieces a thread, at most 256)
// and a histogram (GzipPieceFiles). When a scanner and its
// histogram would take more than SHARED_SCAN_BYTES (fragment lengths above
// about two million), only the first thread scans and the others only inflate
// BGZF blocks, so memory does not grow with N times the histogram.
#ifndef GCWINDOW_ENGINE_SURVEYJOB_H_
#define GCWINDOW_ENGINE_SURVEYJOB_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "counts/GcHistogram.h"
#include "engine/RunEngine.h"
#include "io/GzipPieces.h"
#include "scan/KernelTable.h"

namespace gcwindow {

struct SurveyCrew;
class GzipPieceFiles;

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
  struct Slot;

  void makeWorkers(const ScanKernel& kernel, unsigned threads);

  GcHistogram* const histogram_;
  // The threads' workers, with what every share knows of the run.
  std::unique_ptr<SurveyCrew> crew_;
  // The gzip files that can be read in pieces at once.
  std::unique_ptr<GzipPieceFiles> gzipFiles_;
  // The shares of each input slot (InputRun::slot()), made after the two
  // above, which they use.
  std::vector<std::unique_ptr<Slot>> slots_;
};

}  // namespace gcwindow

#endif  // GCWINDOW_ENGINE_SURVEYJOB_H_
