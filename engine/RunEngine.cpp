#include "engine/RunEngine.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "io/ByteSource.h"

namespace gcwindow {
namespace {

// What the heap must still give beside a new thread's stack: when it can't
// grow in place, the C library maps at least a mebibyte at a time.
constexpr std::size_t THREAD_HEAP_ROOM_BYTES = std::size_t{2} << 20;

// The stack a new thread gets: the process's default for threads.
std::size_t threadStackBytes() {
  std::size_t bytes = std::size_t{8} << 20;
  pthread_attr_t attr;
  if (::pthread_getattr_default_np(&attr) == 0) {
    ::pthread_attr_getstacksize(&attr, &bytes);
    ::pthread_attr_destroy(&attr);
  }
  return bytes;
}

// Whether an open failed for want of descriptors, which another input's
// close may give back.
bool outOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

}  // namespace

void InputRun::share(SharedWork* work) {
  std::lock_guard<std::mutex> lock(engine_->mutex_);
  shared_ = work;
  engine_->changed_.notify_all();
}

void InputRun::wake() {
  std::lock_guard<std::mutex> lock(engine_->mutex_);
  engine_->changed_.notify_all();
}

void InputRun::read(std::uint64_t inputBytes, std::uint64_t textBytes) {
  told_.fetch_add(inputBytes);
  engine_->listener_->read(inputBytes, textBytes);
}

bool InputRun::borrowThread() {
  std::lock_guard<std::mutex> lock(engine_->mutex_);
  if (engine_->freeThreads_ == 0 || engine_->othersWaiting()) return false;
  --engine_->freeThreads_;
  return true;
}

void InputRun::giveBackThread() {
  std::lock_guard<std::mutex> lock(engine_->mutex_);
  ++engine_->freeThreads_;
  engine_->changed_.notify_all();
}

void InputRun::closeFile() { engine_->closeFile(*this); }

void InputRun::waitForTurn() {
  std::unique_lock<std::mutex> lock(engine_->mutex_);
  engine_->changed_.wait(lock, [this] { return engine_->oldest_ == index_; });
}

void InputRun::finish(const FileOutcome& outcome) {
  engine_->finish(*this, outcome);
}

RunEngine::RunEngine(unsigned threads)
    : threads_(std::clamp(threads, 1u, MAX_THREADS)),
      records_(new InputRun[threads_ + 1]) {
  // Each opened input has a thread working on it until it is finished, so
  // no more than threads_ are ever open at once.
  active_.reserve(threads_ + 1);
  spare_.reserve(threads_ + 1);
  for (unsigned r = 0; r <= threads_; ++r) {
    records_[r].engine_ = this;
    records_[r].slot_ = r;
  }
}

RunEngine::~RunEngine() = default;

void RunEngine::reserveInputs(std::size_t count) {
  finished_.reserve(count);
  opened_.reserve(count);
}

void RunEngine::run(RunJob& job, const char* const* paths, std::size_t count,
                    SurveyListener& listener) {
  std::unique_lock<std::mutex> lock(mutex_);
  job_ = &job;
  listener_ = &listener;
  workers_ = std::clamp(job.threads(), 1u, threads_);
  paths_ = paths;
  count_ = count;
  next_ = 0;
  active_.clear();
  spare_.clear();
  for (unsigned r = threads_ + 1; r-- > 0;) spare_.push_back(&records_[r]);
  finished_.assign(count, false);
  opened_.assign(count, false);
  oldest_ = 0;
  openFiles_ = 0;
  opening_ = 0;
  // Free threads count the run's whole budget: threads the job does not
  // work with may still be borrowed (to inflate gzip).
  freeThreads_ = threads_;
  // The calling thread takes the first input before any other thread
  // starts: a run of one input that can't be shared starts no work
  // elsewhere.
  const Task first = take(0, lock);
  lock.unlock();
  if (first.kind == Task::Kind::kNone) {
    job.runEnded();
    return;
  }
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(workers_ - 1);
    const std::size_t stack = threadStackBytes();
    for (unsigned w = 1; w < workers_; ++w) {
      // A thread whose stack would leave the heap no room for what the run
      // allocates as it goes is not started.
      if (!heapHasRoom(stack + THREAD_HEAP_ROOM_BYTES)) break;
      helpers.emplace_back(&RunEngine::work, this, w);
    }
  } catch (const std::system_error&) {
    // Fewer threads, the same counts.
  } catch (const std::bad_alloc&) {
    // No memory for a thread's state: likewise.
  }
  if (helpers.size() + 1 < workers_) {
    // The threads that could not be started are not to be had either.
    lock.lock();
    freeThreads_ -= workers_ - 1 - static_cast<unsigned>(helpers.size());
    lock.unlock();
  }
  perform(0, first);
  work(0);
  for (std::thread& helper : helpers) helper.join();
  job.runEnded();
}

void RunEngine::work(unsigned worker) {
  for (;;) {
    Task task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      task = take(worker, lock);
    }
    if (task.kind == Task::Kind::kNone) return;
    perform(worker, task);
  }
}

// The next unit of work for `worker`, in command-line order: a unit an open
// input shares, else the next input to open; none once every input is
// finished. Waits while there is nothing to take but the run goes on. The
// task is counted as taken from the free threads.
RunEngine::Task RunEngine::take(unsigned worker,
                                std::unique_lock<std::mutex>& lock) {
  for (;;) {
    Task task;
    if (freeThreads_ > 0) {
      for (InputRun* input : active_) {
        if (input->shared_ != nullptr && input->shared_->unitWaiting(worker)) {
          task.kind = Task::Kind::kUnit;
          task.input = input;
          task.unit = input->shared_->takeUnit(worker);
          break;
        }
      }
      if (task.kind == Task::Kind::kNone && next_ < count_ && !spare_.empty() &&
          job_->opensInputs(worker)) {
        InputRun* input = spare_.back();
        spare_.pop_back();
        input->index_ = next_;
        input->path_ = paths_ != nullptr ? paths_[next_] : "";
        input->fd_ = -1;
        input->stdin_ = false;
        input->regular_ = false;
        input->size_ = 0;
        input->shared_ = nullptr;
        input->told_.store(0);
        ++next_;
        task.kind = Task::Kind::kOpen;
        task.input = input;
        active_.push_back(input);
      }
      if (task.kind != Task::Kind::kNone) {
        --freeThreads_;
        return task;
      }
    }
    if (next_ == count_ && active_.empty()) return task;
    changed_.wait(lock);
  }
}

void RunEngine::perform(unsigned worker, const Task& task) {
  switch (task.kind) {
    case Task::Kind::kOpen:
      open(worker, *task.input);
      break;
    case Task::Kind::kUnit:
      task.input->shared_->runUnit(worker, task.unit);
      break;
    case Task::Kind::kNone:
      break;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ++freeThreads_;
  changed_.notify_all();
}

// Whether a unit other than those running waits for a thread.
bool RunEngine::othersWaiting() const {
  if (next_ < count_) return true;
  for (const InputRun* input : active_) {
    if (input->shared_ == nullptr) continue;
    for (unsigned w = 0; w < workers_; ++w) {
      if (input->shared_->unitWaiting(w)) return true;
    }
  }
  return false;
}

// Opens the file `path`; when the process is out of descriptors while other
// inputs hold some (or are opening one), waits for one of them to be closed
// and tries again. Returns the descriptor, or -1 with errno set.
int RunEngine::openFile(const char* path) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++opening_;
    const std::uint64_t closedBefore = filesClosed_;
    lock.unlock();
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    const int error = errno;
    lock.lock();
    --opening_;
    changed_.notify_all();
    if (fd >= 0) {
      ++openFiles_;
      return fd;
    }
    if (!outOfDescriptors(error)) {
      errno = error;
      return -1;
    }
    // A descriptor may have come free since: try again at once. Else one
    // will, unless no other input holds or is taking one: then one thread
    // reading the inputs in turn would meet the failure too.
    if (filesClosed_ == closedBefore) {
      if (openFiles_ == 0 && opening_ == 0) {
        errno = error;
        return -1;
      }
      changed_.wait(lock, [this, closedBefore] {
        return filesClosed_ != closedBefore ||
               (openFiles_ == 0 && opening_ == 0);
      });
    }
  }
}

void RunEngine::open(unsigned worker, InputRun& input) {
  listener_->opening(input.index_, input.path_);
  if (!job_->opensFiles()) {
    // A unit of the job's own.
  } else if (std::strcmp(input.path_, STDIN_PATH) == 0) {
    input.stdin_ = true;
    input.fd_ = STDIN_FILENO;
  } else {
    input.fd_ = openFile(input.path_);
    if (input.fd_ < 0) {
      FileOutcome outcome;
      outcome.openErrno = errno;
      finish(input, outcome);
      return;
    }
    ::posix_fadvise(input.fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  struct stat info;
  if (input.fd_ >= 0 && ::fstat(input.fd_, &info) == 0 &&
      S_ISREG(info.st_mode)) {
    input.regular_ = true;
    input.size_ = static_cast<std::uint64_t>(info.st_size);
  }
  {
    // The input is open: it may be named by the progress line once it is
    // the oldest not finished.
    std::lock_guard<std::mutex> lock(mutex_);
    opened_[input.index_] = true;
    if (input.index_ == oldest_) {
      listener_->reading(input.index_, input.path_);
    }
  }
  job_->read(worker, input);
}

void RunEngine::closeFile(InputRun& input) {
  if (input.stdin_ || input.fd_ < 0) return;
  ::close(input.fd_);
  input.fd_ = -1;
  std::lock_guard<std::mutex> lock(mutex_);
  --openFiles_;
  ++filesClosed_;
  changed_.notify_all();
}

// Tells that the input is done, its bytes read to its size, and hands the
// progress line on to the next input.
void RunEngine::finish(InputRun& input, const FileOutcome& outcome) {
  closeFile(input);
  const std::uint64_t told = input.told_.load();
  if (input.size_ > told) listener_->read(input.size_ - told, 0);
  // Told under the lock, so that the next input is told as the oldest only
  // once this one is told finished.
  std::lock_guard<std::mutex> lock(mutex_);
  listener_->finished(input.index_, input.path_, outcome);
  finished_[input.index_] = true;
  const std::size_t wasOldest = oldest_;
  while (oldest_ < count_ && finished_[oldest_]) ++oldest_;
  if (oldest_ != wasOldest && oldest_ < count_ && opened_[oldest_]) {
    listener_->reading(oldest_, paths_ != nullptr ? paths_[oldest_] : "");
  }
  active_.erase(std::find(active_.begin(), active_.end(), &input));
  spare_.push_back(&input);
  changed_.notify_all();
}

bool heapHasRoom(std::size_t beyond) {
  void* const room = std::malloc(HEAP_ROOM_BYTES + beyond);
  std::free(room);
  return room != nullptr;
}

unsigned availableCpus() {
  unsigned cpus = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    cpus = static_cast<unsigned>(CPU_COUNT(&set));
  }
  if (cpus == 0) cpus = std::thread::hardware_concurrency();
  return std::clamp(cpus, 1u, MAX_THREADS);
}

}  // namespace gcwindow
