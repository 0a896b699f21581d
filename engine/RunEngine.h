// RunEngine runs every kind of gcwindow run on up to N threads: the inputs of
// the command line are opened in command-line order, each by one thread, and
// handed to a RunJob, which says what the run does with them (count their
// windows into one histogram, break them down by record, ...). An open input
// may share its work out (SharedWork: the ranges of a large file, the blocks
// of a BGZF file), and threads with nothing else to do join in.
//
// The engine owns every thread of a run: run() starts N - 1 of them and
// joins them before it returns; the calling thread is one of the N, and with
// N = 1 no thread is started. A thread that can't be started means fewer
// threads, never another result. It opens and closes the inputs' files, so
// that what becomes of a file does not depend on N: an open that fails for
// want of descriptors (EMFILE, ENFILE) while other inputs hold files waits
// until one of them is closed, and only a failure that one thread reading
// the inputs one at a time would also meet is told.
//
// Events reach the SurveyListener from whichever thread works on an input,
// as SurveyListener says; an input's lines are the same, and come in the
// same order, whatever N is.
//
// Memory, made at construction: N + 1 inputs' records and the run's lists,
// reserved for reserveInputs() inputs, so that a run allocates nothing of
// its own once it has started. One run at a time.
#ifndef GCWINDOW_ENGINE_RUNENGINE_H_
#define GCWINDOW_ENGINE_RUNENGINE_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "io/FileOutcome.h"

namespace gcwindow {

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

// A listener that is told nothing.
class SilentListener : public SurveyListener {
 public:
  void opening(std::size_t, const char*) override {}
  void finished(std::size_t, const char*, const FileOutcome&) override {}
  void reading(std::size_t, const char*) override {}
  void read(std::uint64_t, std::uint64_t) override {}
};

// The most threads a run takes.
constexpr unsigned MAX_THREADS = 1024;

// The number of CPUs this process may run on (its affinity mask), at least 1
// and at most MAX_THREADS.
unsigned availableCpus();

// The heap room heapHasRoom() asks for.
constexpr std::size_t HEAP_ROOM_BYTES = 64 * 1024;

// Whether the heap can still give HEAP_ROOM_BYTES. A run asks before making
// what it needs: under a limit on the address space just above what the
// program needs to load, the C++ runtime may have had no room for the
// reserve it throws std::bad_alloc from, and a failed allocation would abort
// the run rather than refuse it. The engine asks again, with a thread's
// stack on top, before it starts each thread: the lines and results a run
// keeps as it goes need that room.
bool heapHasRoom(std::size_t beyond = 0);

// Work that an open input offers to every thread of the run, in units the
// input numbers itself (the ranges of a file, turns at inflating blocks).
// unitWaiting and takeUnit are called with the engine's lock held and must
// not wait; runUnit without it.
class SharedWork {
 public:
  virtual ~SharedWork() = default;
  // Whether thread `worker` could take a unit now.
  virtual bool unitWaiting(unsigned worker) const = 0;
  // Takes the next unit for thread `worker`; called only when unitWaiting.
  virtual std::uint64_t takeUnit(unsigned worker) = 0;
  // Does unit `unit` on thread `worker`.
  virtual void runUnit(unsigned worker, std::uint64_t unit) = 0;
};

class RunEngine;

// One input of a run, from its opening to its end, as a job works on it.
// The descriptor is the engine's: it is closed at finish() (or closeFile()),
// never for standard input.
class InputRun {
 public:
  std::size_t index() const { return index_; }
  const char* path() const { return path_; }
  // The open descriptor; STDIN_FILENO for standard input.
  int fd() const { return fd_; }
  bool isStdin() const { return stdin_; }
  // The file's size, for a regular file; 0 otherwise.
  std::uint64_t size() const { return size_; }
  bool regularFile() const { return regular_; }
  // A number from 0 to the number of threads that no other input open at the
  // same time has: where a job keeps what it knows of the input.
  unsigned slot() const { return slot_; }

  // Offers `work`'s units to every thread until finish(); `work` must stay
  // valid until then.
  void share(SharedWork* work);
  // Tells that units of the shared work may be waiting now.
  void wake();

  // Tells that `inputBytes` more bytes of the input were read, giving
  // `textBytes` of text. Thread-safe.
  void read(std::uint64_t inputBytes, std::uint64_t textBytes);

  // Takes one of the run's free threads for work of this input's own (a
  // decompression thread) when one is free and no unit waits for it.
  // Returns whether it did; giveBackThread() returns it.
  bool borrowThread();
  void giveBackThread();

  // Closes the input's file early (before waitForTurn, so that a waiting
  // input holds no descriptor).
  void closeFile();

  // Waits until every earlier input is finished.
  void waitForTurn();

  // Ends the input: closes its file, tells its bytes up to its size and
  // tells `outcome` to the listener. Nothing of the input may be used after.
  void finish(const FileOutcome& outcome);

 private:
  friend class RunEngine;
  RunEngine* engine_ = nullptr;
  std::size_t index_ = 0;
  const char* path_ = nullptr;
  int fd_ = -1;
  bool stdin_ = false;
  bool regular_ = false;
  std::uint64_t size_ = 0;
  unsigned slot_ = 0;
  SharedWork* shared_ = nullptr;
  std::atomic<std::uint64_t> told_{0};  // input bytes told so far
};

// What a kind of run does with each input.
class RunJob {
 public:
  virtual ~RunJob() = default;
  // The most threads the job can work with (it made their state).
  virtual unsigned threads() const = 0;
  // Whether thread `worker` opens inputs (else it only takes shared units).
  virtual bool opensInputs(unsigned worker) const {
    (void)worker;
    return true;
  }
  // Whether the engine opens each input's file before read() (else the
  // input is a unit of work the job reads as it likes; its fd() is -1).
  virtual bool opensFiles() const { return true; }
  // Reads `input`, open, on thread `worker` (from 0, the calling thread, to
  // threads() - 1), and finishes it, here or in a shared unit.
  virtual void read(unsigned worker, InputRun& input) = 0;
  // Called once every input is finished and every thread the run started
  // has ended, on the thread that called run().
  virtual void runEnded() {}
};

class RunEngine {
 public:
  // Runs on up to `threads` threads (1 to MAX_THREADS), the calling thread
  // included. Throws std::bad_alloc when its records can't be allocated.
  explicit RunEngine(unsigned threads);
  RunEngine(const RunEngine&) = delete;
  RunEngine& operator=(const RunEngine&) = delete;
  ~RunEngine();

  unsigned threads() const { return threads_; }

  // Makes ready for runs of up to `count` inputs, so that run() allocates
  // nothing before its first input. Throws std::bad_alloc when it can't.
  void reserveInputs(std::size_t count);

  // Opens the files `paths[0]` to `paths[count - 1]` ("-": standard input),
  // which must stay valid until it returns, and hands each to `job`, on at
  // most min(threads(), job.threads()) threads, telling `listener` about
  // each. Returns once every input is finished and every thread it started
  // has ended. For a job that opens no files, `paths` may be null (each
  // input's path is then "").
  void run(RunJob& job, const char* const* paths, std::size_t count,
           SurveyListener& listener);

 private:
  friend class InputRun;
  struct Task {
    enum class Kind { kNone, kOpen, kUnit };
    Kind kind = Kind::kNone;
    InputRun* input = nullptr;
    std::uint64_t unit = 0;
  };

  Task take(unsigned worker, std::unique_lock<std::mutex>& lock);
  void work(unsigned worker);
  void perform(unsigned worker, const Task& task);
  void open(unsigned worker, InputRun& input);
  int openFile(const char* path);
  bool othersWaiting() const;
  void finish(InputRun& input, const FileOutcome& outcome);
  void closeFile(InputRun& input);

  const unsigned threads_;
  std::unique_ptr<InputRun[]> records_;  // threads_ + 1 of them

  // The run, guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable changed_;
  RunJob* job_ = nullptr;
  SurveyListener* listener_ = nullptr;
  unsigned workers_ = 0;
  const char* const* paths_ = nullptr;
  std::size_t count_ = 0;
  std::size_t next_ = 0;  // the next input to open
  // Open and not finished, oldest first; the records not in use.
  std::vector<InputRun*> active_;
  std::vector<InputRun*> spare_;
  std::vector<bool> finished_;
  std::vector<bool> opened_;
  std::size_t oldest_ = 0;         // the first input not finished
  unsigned freeThreads_ = 0;       // of the workers, those not working
  unsigned openFiles_ = 0;         // descriptors the run's inputs hold
  unsigned opening_ = 0;           // threads in the middle of opening a file
  std::uint64_t filesClosed_ = 0;  // closes so far, to tell one happened
};

}  // namespace gcwindow

#endif  // GCWINDOW_ENGINE_RUNENGINE_H_
