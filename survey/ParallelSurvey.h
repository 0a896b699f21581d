// ParallelSurvey scans the inputs of a run with up to N threads into one
// histogram, with the same counts, and the same events told in the same
// order for each input, whatever N is.
//
// The threads take units of work in command-line order:
//   - a whole input: a pipe, a plain file too small to cut, gzip that is not
//     BGZF (inflated on a second thread when one is free and nothing else
//     waits), and every input when N is 1;
//   - one range of a large plain file (see RangeScan): the file is cut into
//     ranges read with pread, and the threads share them out;
//   - one range of the positions of a large 2bit genome (see TwoBitRanges):
//     the opener walks its index and plans the cuts, and the threads share
//     the ranges out, each reading with a decoder of its own;
//   - a BGZF file: the thread that opens it reads it with BgzfDecoder, and
//     threads with nothing else to do join in to inflate its blocks.
// Each thread that scans has its own scanner and histogram: the calling
// thread's is the caller's, and the others' are added to it at the end. The
// counts add up to those of one scan of each file
// (ranges count every window once, BGZF text is handed to one scanner in
// order); a plain file whose read fails part way counts what its ranges read.
// The path "-" is standard input, always read whole. What a whole read would
// refuse or tell is told alike: a file is cut into ranges, or read as BGZF in
// parallel, only when the start of its text is FASTA as InputFile judges it,
// and CR LF line ends are probed at the same points of the text; a 2bit
// genome's structure is checked whole before any range is scanned, and its
// ranges stop at the first faulty record, as a whole read stops there.
//
// Threads: the calling thread is one of the N; N - 1 more are started by
// run() and joined before it returns. With N = 1 no thread is started and
// every input is read on the calling thread, gzip included. At most N
// threads work at any time: a gzip input's decompression thread counts as
// one. Memory, made at construction: N + 1 inputs' records (each a few KiB,
// reused for every input); per thread, the buffers of an InputFile
// and, with N > 1, a RangeScan buffer, a 2bit decoder for its ranges, a
// buffer for the start of a file, a BGZF inflate state and a ring of N + 1
// batches (at most 16); and, for each
// thread that scans, a WindowScanner and a histogram.
// When a scanner and its histogram would take more than SHARED_SCAN_BYTES
// (fragment lengths above about two million), only the calling thread scans
// and the others only inflate BGZF blocks, so memory does not grow with N
// times the histogram.
#ifndef GCWINDOW_SURVEY_PARALLELSURVEY_H_
#define GCWINDOW_SURVEY_PARALLELSURVEY_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "report/GcHistogram.h"
#include "scan/KernelTable.h"
#include "survey/Survey.h"

namespace gcwindow {

// How a run uses threads.
struct SurveySettings {
  // Threads in all, the calling thread included; 1 or more.
  unsigned threads = 1;
  // Plain files are cut into ranges of this many bytes (the last up to twice
  // as long); 0 chooses from the file's size, the number of threads and the
  // fragment length. 2bit genomes are cut into ranges of this many positions
  // at least (fewer than TwoBitPlan::MAX_RANGES); 0 chooses from the
  // fragment length.
  std::uint64_t rangeBytes = 0;
};

// What a run tells about its inputs, from whichever thread works on them,
// possibly at once: for one input, opening comes first and finished last;
// across inputs they come in any order. finished and reading are told with
// the run's lock held, one at a time: they must not wait on the run.
class SurveyListener {
 public:
  virtual ~SurveyListener() = default;
  // Input `index` (0 for the first), named `path`, is about to be opened.
  virtual void opening(std::size_t index, const char* path) = 0;
  // Input `index` is done with: it could not be opened (outcome.opened is
  // false), or was read, to its end or to a fault.
  virtual void finished(std::size_t index, const char* path,
                        const FileOutcome& outcome) = 0;
  // Input `index`, open, is now the oldest input not finished: the one a
  // progress line names. Told in input order, one call at a time; an input
  // that finishes before it is the oldest is never told.
  virtual void reading(std::size_t index, const char* path) = 0;
  // `inputBytes` more bytes of the inputs (compressed bytes, for gzip) have
  // been read, giving `textBytes` more bytes of text. Called often. By the
  // time an input of a known size is finished, its calls have added up to
  // that size, even when it was read only in part.
  virtual void read(std::uint64_t inputBytes, std::uint64_t textBytes) = 0;
};

class ParallelSurvey {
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
  // The most threads a run takes.
  static constexpr unsigned MAX_THREADS = 1024;

  // Adds to `histogram`, which must outlive this object, scanning with
  // `kernel`. Makes every buffer the run needs. Throws std::bad_alloc when
  // they can't be allocated.
  ParallelSurvey(GcHistogram* histogram, const ScanKernel& kernel,
                 const SurveySettings& settings);
  ParallelSurvey(const ParallelSurvey&) = delete;
  ParallelSurvey& operator=(const ParallelSurvey&) = delete;
  ~ParallelSurvey();

  // Scans the files `paths[0]` to `paths[count - 1]`, which must stay valid
  // until it returns, telling `listener` about each; adds every count to the
  // histogram and each file read to its filesRead. Returns once every input
  // is finished and every thread it started has ended. One call at a time.
  void run(const char* const* paths, std::size_t count,
           SurveyListener& listener);

  // Makes ready for runs of up to `count` inputs, so that run() allocates
  // nothing before its first input. Throws std::bad_alloc when it can't.
  void reserveInputs(std::size_t count);

  // Threads that scan: the number of threads, or 1 for a long fragment
  // length.
  unsigned scanningThreads() const { return scanningThreads_; }

 private:
  struct Worker;
  struct Input;
  struct Task;

  Task take(Worker& worker, std::unique_lock<std::mutex>& lock);
  void work(Worker& worker);
  void perform(Worker& worker, const Task& task);
  void openInput(Worker& worker, Input& input);
  bool cutIntoRanges(Worker& worker, Input& input);
  bool cutTwoBit(Worker& worker, Input& input);
  bool readsAsBgzf(Worker& worker, Input& input, const unsigned char* head,
                   std::size_t headBytes);
  void markOpened(Input& input);
  void readWhole(Worker& worker, Input& input);
  void readBgzf(Worker& worker, Input& input);
  void helpBgzf(Worker& worker, Input& input);
  void readRange(Worker& worker, Input& input, std::uint64_t range);
  void readTwoBitRange(Worker& worker, Input& input, std::size_t range);
  void scanBgzfText(Input& input, const char* text, std::size_t size);
  void finish(Input& input, FileOutcome outcome, std::uint64_t inputRead);
  std::uint64_t rangesFor(std::uint64_t size) const;
  bool othersWaiting() const;

  GcHistogram* const histogram_;
  const SurveySettings settings_;
  const int fragLen_;
  unsigned scanningThreads_ = 1;
  std::vector<std::unique_ptr<Worker>> workers_;

  // The run, guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable changed_;
  SurveyListener* listener_ = nullptr;
  const char* const* paths_ = nullptr;
  std::size_t count_ = 0;
  std::size_t next_ = 0;  // the next input to open
  // Opened and not finished, oldest first; and inputs made ahead, to be
  // reused, so that a run allocates nothing for an input it opens.
  std::vector<std::unique_ptr<Input>> active_;
  std::vector<std::unique_ptr<Input>> spare_;
  std::vector<bool> finished_;
  std::size_t oldest_ = 0;    // the first input not finished
  std::vector<bool> opened_;  // the inputs opened so far
  unsigned freeThreads_ = 0;  // of the N, those not working
};

// The number of CPUs this process may run on (its affinity mask), at least 1
// and at most ParallelSurvey::MAX_THREADS.
unsigned availableCpus();

}  // namespace gcwindow

#endif  // GCWINDOW_SURVEY_PARALLELSURVEY_H_
