#include "survey/ParallelSurvey.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "io/BgzfDecoder.h"
#include "io/Format.h"
#include "survey/LineEnds.h"
#include "survey/RangeScan.h"
#include "survey/TwoBitRanges.h"

namespace gcwindow {
namespace {

// Bytes read at an input's start to tell its format: enough for a BGZF
// header as bgzip writes it.
constexpr std::size_t HEAD_BYTES = 64;
// Batches in a BGZF ring: one per thread and one more, up to this many.
constexpr unsigned MAX_BGZF_SLOTS = 16;
// A file is never cut into more ranges than this.
constexpr std::uint64_t MAX_RANGES = 1 << 20;

ssize_t readHead(int fd, unsigned char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, size, 0);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// The path that names standard input.
constexpr char STDIN_PATH[] = "-";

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
struct ParallelSurvey::Worker {
  unsigned index = 0;
  GcHistogram* result = nullptr;
  std::unique_ptr<GcHistogram> ownResult;
  std::unique_ptr<FileScan> files;  // its scanner serves every unit
  std::unique_ptr<RangeScan> ranges;
  std::unique_ptr<TwoBitRangeScan> twoBitRanges;
  std::unique_ptr<BgzfInflater> inflater;
  std::unique_ptr<BgzfDecoder> bgzf;      // for the BGZF files it opens
  std::unique_ptr<unsigned char[]> head;  // the start of a file to cut
  std::thread thread;
};

// An input from its opening to its end.
struct ParallelSurvey::Input {
  // Read by the thread that opened it alone, cut into ranges, or read as
  // BGZF with help.
  enum class Kind { kByOpener, kRanges, kBgzf };

  std::size_t index = 0;
  const char* path = nullptr;
  Kind kind = Kind::kByOpener;
  int fd = -1;
  std::uint64_t size = 0;
  // A plain file cut into ranges: those handed out and those done, the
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
  // A BGZF file: its opener's decoder and scanner, the threads helping, and
  // what its text has shown so far (handed to one thread at a time).
  BgzfDecoder* decoder = nullptr;
  WindowScanner* scanner = nullptr;
  unsigned helpers = 0;
  LineEndProbe lineEnds{lineEndPeriod(Compression::kGzip)};
};

struct ParallelSurvey::Task {
  enum class Kind { kNone, kOpen, kRange, kHelp };
  Kind kind = Kind::kNone;
  Input* input = nullptr;
  std::uint64_t range = 0;
};

ParallelSurvey::ParallelSurvey(GcHistogram* histogram, const ScanKernel& kernel,
                               const SurveySettings& settings)
    : histogram_(histogram),
      settings_(settings),
      fragLen_(histogram->fragLen()) {
  const unsigned threads = std::clamp(settings.threads, 1u, MAX_THREADS);
  const std::uint64_t f = static_cast<std::uint64_t>(fragLen_);
  // The histogram, the window rings and, for short fragments, the kernels'
  // interleaved copies.
  const std::uint64_t scanBytes =
      8 * (f + 1) + f / 4 + (f <= 32767 ? 32 * (f + 1) : 0);
  scanningThreads_ = scanBytes <= SHARED_SCAN_BYTES ? threads : 1;
  // Each opened input has a thread working on it until it is finished, so
  // no more than `threads` are ever open at once.
  active_.reserve(threads + 1);
  spare_.reserve(threads + 1);
  for (unsigned i = 0; i <= threads; ++i) {
    spare_.push_back(std::make_unique<Input>());
  }
  for (unsigned w = 0; w < threads; ++w) {
    auto worker = std::make_unique<Worker>();
    worker->index = w;
    if (w < scanningThreads_) {
      if (w == 0) {
        worker->result = histogram;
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
        worker->head.reset(new unsigned char[InputFile::READ_BYTES]);
      }
      worker->inflater = std::make_unique<BgzfInflater>();
    }
    workers_.push_back(std::move(worker));
  }
}

ParallelSurvey::~ParallelSurvey() = default;

void ParallelSurvey::run(const char* const* paths, std::size_t count,
                         SurveyListener& listener) {
  std::unique_lock<std::mutex> lock(mutex_);
  listener_ = &listener;
  paths_ = paths;
  count_ = count;
  next_ = 0;
  for (std::unique_ptr<Input>& input : active_) {
    spare_.push_back(std::move(input));
  }
  active_.clear();
  finished_.assign(count, false);
  opened_.assign(count, false);
  oldest_ = 0;
  freeThreads_ = static_cast<unsigned>(workers_.size());
  Worker& caller = *workers_[0];
  // The calling thread takes the first input before any other thread
  // starts: a run of one input that can't be shared starts no work elsewhere.
  const Task first = take(caller, lock);
  lock.unlock();
  if (first.kind == Task::Kind::kNone) return;
  std::size_t started = 1;
  for (; started < workers_.size(); ++started) {
    Worker& worker = *workers_[started];
    try {
      worker.thread = std::thread([this, &worker] { work(worker); });
    } catch (const std::system_error&) {
      break;  // fewer threads, the same counts
    } catch (const std::bad_alloc&) {
      break;  // no memory for the thread's state: likewise
    }
  }
  perform(caller, first);
  work(caller);
  for (std::size_t w = 1; w < started; ++w) workers_[w]->thread.join();
  for (unsigned w = 1; w < scanningThreads_; ++w) {
    // Of one fragment length, and no count can pass the windows read: the
    // sum is never refused.
    const GcHistogram::AddStatus added = *histogram_ += *workers_[w]->result;
    static_cast<void>(added);
    workers_[w]->result->clear();
  }
}

void ParallelSurvey::work(Worker& worker) {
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

// The next unit for `worker`, oldest input first: a range of a file being
// cut, a BGZF file to help with, or the next input to open. Waits while N
// threads work or there is nothing to take; kNone once every input is
// finished.
ParallelSurvey::Task ParallelSurvey::take(Worker& worker,
                                          std::unique_lock<std::mutex>& lock) {
  const bool scans = worker.result != nullptr;
  for (;;) {
    Task task;
    if (freeThreads_ > 0) {
      for (const std::unique_ptr<Input>& input : active_) {
        if (scans && input->kind == Input::Kind::kRanges &&
            input->nextRange < input->ranges) {
          task.kind = Task::Kind::kRange;
          task.input = input.get();
          task.range = input->nextRange++;
          break;
        }
        if (input->kind == Input::Kind::kBgzf &&
            input->decoder->wantsHelpers()) {
          task.kind = Task::Kind::kHelp;
          task.input = input.get();
          ++input->helpers;
          break;
        }
      }
      if (task.kind == Task::Kind::kNone && scans && next_ < count_) {
        std::unique_ptr<Input> input;
        if (spare_.empty()) {
          input = std::make_unique<Input>();
        } else {
          // An input made ahead, made new again in its own storage.
          input = std::move(spare_.back());
          spare_.pop_back();
          Input* const storage = input.get();
          storage->~Input();
          new (storage) Input();
        }
        input->index = next_;
        input->path = paths_[next_];
        ++next_;
        task.kind = Task::Kind::kOpen;
        task.input = input.get();
        active_.push_back(std::move(input));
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

void ParallelSurvey::perform(Worker& worker, const Task& task) {
  switch (task.kind) {
    case Task::Kind::kOpen:
      openInput(worker, *task.input);
      break;
    case Task::Kind::kRange:
      readRange(worker, *task.input, task.range);
      break;
    case Task::Kind::kHelp:
      helpBgzf(worker, *task.input);
      break;
    case Task::Kind::kNone:
      break;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ++freeThreads_;
  changed_.notify_all();
}

// Whether a unit other than those running waits for a thread.
bool ParallelSurvey::othersWaiting() const {
  if (next_ < count_) return true;
  for (const std::unique_ptr<Input>& input : active_) {
    if (input->kind == Input::Kind::kRanges &&
        input->nextRange < input->ranges) {
      return true;
    }
    if (input->kind == Input::Kind::kBgzf && input->decoder->wantsHelpers()) {
      return true;
    }
  }
  return false;
}

std::uint64_t ParallelSurvey::rangesFor(std::uint64_t size) const {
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

// Whether a 2bit genome is cut into ranges of its positions: threads to
// share, bases enough for two ranges (a base takes a quarter of a byte, so
// a smaller file is read whole without a walk), and a plan of two ranges or
// more. Then the ranges are up for every thread to take.
bool ParallelSurvey::cutTwoBit(Worker& worker, Input& input) {
  if (scanningThreads_ < 2) return false;
  std::uint64_t positions = settings_.rangeBytes;
  if (positions == 0) {
    positions =
        std::max(MIN_RANGE_BYTES, RANGE_BYTES_PER_FRAGMENT_BASE *
                                      static_cast<std::uint64_t>(fragLen_));
  }
  if (input.size < positions / 2) return false;
  if (!input.plan.make(worker.twoBitRanges->decoder(),
                       ByteSource::ofRange(input.fd, 0, input.size),
                       positions) ||
      input.plan.ranges() < 2) {
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  input.twoBit = true;
  input.ranges = input.plan.ranges();
  input.kind = Input::Kind::kRanges;
  changed_.notify_all();
  return true;
}

// The input is open: it may be named by the progress line once it is the
// oldest not finished.
void ParallelSurvey::markOpened(Input& input) {
  std::lock_guard<std::mutex> lock(mutex_);
  opened_[input.index] = true;
  if (input.index == oldest_) listener_->reading(input.index, input.path);
}

// Opens the input and tells what it is: a plain file large enough is cut
// into ranges for every thread to take, a BGZF file is read here with help,
// anything else is read here whole.
void ParallelSurvey::openInput(Worker& worker, Input& input) {
  listener_->opening(input.index, input.path);
  if (std::strcmp(input.path, STDIN_PATH) == 0) {
    input.fd = STDIN_FILENO;
    markOpened(input);
    readWhole(worker, input);
    return;
  }
  input.fd = ::open(input.path, O_RDONLY | O_CLOEXEC);
  if (input.fd < 0) {
    FileOutcome outcome;
    outcome.openErrno = errno;
    finish(input, outcome, 0);
    return;
  }
  ::posix_fadvise(input.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  markOpened(input);
  struct stat info;
  if (workers_.size() > 1 && ::fstat(input.fd, &info) == 0 &&
      S_ISREG(info.st_mode)) {
    input.size = static_cast<std::uint64_t>(info.st_size);
    // pread leaves the offset at 0 for a whole read.
    unsigned char head[HEAD_BYTES];
    const ssize_t got = readHead(input.fd, head, sizeof head);
    if (got > 0) {
      const std::size_t headBytes = static_cast<std::size_t>(got);
      const Compression compression = detectCompression(head, headBytes);
      if (compression == Compression::kNone &&
          detectContent(head, headBytes) == Content::kTwoBit) {
        if (!cutTwoBit(worker, input)) readWhole(worker, input);
        return;
      }
      if (compression == Compression::kNone && cutIntoRanges(worker, input)) {
        return;
      }
      if (compression == Compression::kGzip &&
          readsAsBgzf(worker, input, head, headBytes)) {
        readBgzf(worker, input);
        return;
      }
    }
  }
  readWhole(worker, input);
}

// Whether a plain file is cut into ranges: large enough, and its first read
// holds FASTA (what InputFile looks at to refuse FASTQ, BAM or CRAM). Then
// the ranges are up for every thread to take.
bool ParallelSurvey::cutIntoRanges(Worker& worker, Input& input) {
  const std::uint64_t ranges = rangesFor(input.size);
  if (ranges < 2) return false;
  const ssize_t got =
      readHead(input.fd, worker.head.get(), InputFile::READ_BYTES);
  if (got <= 0 ||
      detectContent(worker.head.get(), static_cast<std::size_t>(got)) !=
          Content::kText) {
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  input.ranges = ranges;
  input.kind = Input::Kind::kRanges;
  changed_.notify_all();
  return true;
}

// Whether a gzip file is read as BGZF by several threads: it has threads to
// share, its first member is a sound BGZF block, and that block's text
// settles that it holds FASTA just as InputFile's look at the first text
// block would (five bytes or more, the first not '@', not BAM or CRAM).
// Anything else is read whole, as InputFile reads it.
bool ParallelSurvey::readsAsBgzf(Worker& worker, Input& input,
                                 const unsigned char* head,
                                 std::size_t headBytes) {
  if (!startsBgzf(head, headBytes)) return false;
  const char* text = nullptr;
  const std::size_t textBytes = worker.bgzf->peekFirstBlock(
      input.fd, input.size, *worker.inflater, &text);
  return textBytes >= 5 && text[0] != '@' &&
         detectContent(reinterpret_cast<const unsigned char*>(text),
                       textBytes) == Content::kText;
}

// An input read from start to end by one thread through an InputFile, as a
// run on one thread reads every input.
void ParallelSurvey::readWhole(Worker& worker, Input& input) {
  FileScan& scan = *worker.files;
  // gzip is inflated on a thread of its own when one is free and no other
  // unit waits for it: several gzip files go faster side by side, one
  // thread each.
  bool inflating = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (freeThreads_ > 0 && !othersWaiting()) {
      --freeThreads_;
      inflating = true;
    }
  }
  const auto giveBack = [this, &inflating] {
    if (!inflating) return;
    std::lock_guard<std::mutex> lock(mutex_);
    ++freeThreads_;
    inflating = false;
    changed_.notify_all();
  };
  scan.input().setDecompressionThread(inflating);
  scan.open(ByteSource::ofDescriptor(input.fd));
  if (scan.input().format().compression != Compression::kGzip) giveBack();
  std::uint64_t consumed = 0;
  std::uint64_t text = 0;
  while (scan.step()) {
    listener_->read(scan.input().bytesConsumed() - consumed,
                    scan.textBytes() - text);
    consumed = scan.input().bytesConsumed();
    text = scan.textBytes();
  }
  const std::int64_t size = scan.input().fileSize();
  FileOutcome outcome = scan.finish();
  giveBack();
  if (input.fd != STDIN_FILENO) ::close(input.fd);
  input.size = size > 0 ? static_cast<std::uint64_t>(size) : 0;
  finish(input, std::move(outcome), consumed);
}

void ParallelSurvey::readRange(Worker& worker, Input& input,
                               std::uint64_t range) {
  if (input.twoBit) {
    readTwoBitRange(worker, input, static_cast<std::size_t>(range));
    return;
  }
  const RangeOutcome ranged = worker.ranges->scan(
      RangeText::ofFile(input.fd, input.size),
      cutPoint(input.size, input.ranges, range),
      cutPoint(input.size, input.ranges, range + 1), worker.files->scanner(),
      [this, &input](std::uint64_t bytes) {
        input.bytesRead.fetch_add(bytes);
        listener_->read(bytes, bytes);
      });
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++input.rangesDone;
    if (ranged.readErrno != 0 && range < input.faultRange) {
      input.faultRange = range;
      input.faultErrno = ranged.readErrno;
    }
    input.crlf = input.crlf || ranged.crlfLineEnds;
    if (input.rangesDone < input.ranges) return;
  }
  // The last range: the file is done.
  ++worker.result->filesRead;
  ::close(input.fd);
  FaultDetail detail;
  detail.readErrno = input.faultErrno;
  FileOutcome outcome = outcomeOf(
      input.faultErrno != 0 ? InputFault::kReadError : InputFault::kNone,
      detail);
  outcome.crlfLineEnds = input.crlf;
  finish(input, std::move(outcome), input.bytesRead.load());
}

// A range of a 2bit genome's positions; the last range done finishes the
// file, with the fault of the first range that ended early, or else the
// plan's: the fault a whole read meets after the planned records.
void ParallelSurvey::readTwoBitRange(Worker& worker, Input& input,
                                     std::size_t range) {
  const TwoBitRangeOutcome ranged = worker.twoBitRanges->scan(
      ByteSource::ofRange(input.fd, 0, input.size), input.plan, range,
      worker.files->scanner(),
      [this, &input](std::uint64_t bytes, std::uint64_t positions) {
        input.bytesRead.fetch_add(bytes);
        listener_->read(bytes, positions);
      });
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++input.rangesDone;
    if (ranged.fault != InputFault::kNone && range < input.faultRange) {
      input.faultRange = range;
      input.rangeFault = ranged;
    }
    if (input.rangesDone < input.ranges) return;
  }
  ++worker.result->filesRead;
  ::close(input.fd);
  FileOutcome outcome =
      input.rangeFault.fault != InputFault::kNone
          ? outcomeOf(input.rangeFault.fault, input.rangeFault.detail)
          : outcomeOf(input.plan.fault(), input.plan.faultDetail());
  finish(input, std::move(outcome), input.bytesRead.load());
}

// The BGZF text in order, from whichever thread holds the reader's turn.
void ParallelSurvey::scanBgzfText(Input& input, const char* text,
                                  std::size_t size) {
  input.lineEnds.feed(text, size);
  input.scanner->scanBlock(text, size);
  const std::uint64_t consumed = input.decoder->bytesConsumed();
  listener_->read(consumed - input.bytesRead.exchange(consumed), size);
}

// A BGZF file, read by its opener with the threads that join in.
void ParallelSurvey::readBgzf(Worker& worker, Input& input) {
  BgzfDecoder& decoder = *worker.bgzf;
  WindowScanner& scanner = worker.files->scanner();
  decoder.start(input.fd, input.size);
  scanner.startFile();
  input.lineEnds.start();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    input.decoder = &decoder;
    input.scanner = &scanner;
    input.kind = Input::Kind::kBgzf;
    changed_.notify_all();
  }
  decoder.work(*worker.inflater, true,
               [this, &input](const char* text, std::size_t size) {
                 scanBgzfText(input, text, size);
               });
  {
    // The helpers may still be on their way out of the decoder.
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&input] { return input.helpers == 0; });
  }
  scanner.finishFile();
  ++worker.result->filesRead;
  ::close(input.fd);
  FileOutcome outcome = outcomeOf(decoder.fault(), decoder.faultDetail());
  outcome.crlfLineEnds = input.lineEnds.crlf();
  finish(input, std::move(outcome), input.bytesRead.load());
}

void ParallelSurvey::helpBgzf(Worker& worker, Input& input) {
  input.decoder->work(*worker.inflater, false,
                      [this, &input](const char* text, std::size_t size) {
                        scanBgzfText(input, text, size);
                      });
  std::lock_guard<std::mutex> lock(mutex_);
  --input.helpers;
  changed_.notify_all();
}

// Tells that the input is done, its bytes read to its size (`inputRead`
// told so far), and hands the progress line on to the next input.
void ParallelSurvey::finish(Input& input, FileOutcome outcome,
                            std::uint64_t inputRead) {
  if (input.size > inputRead) listener_->read(input.size - inputRead, 0);
  // Told under the lock, so that the next input is told as the oldest only
  // once this one is told finished.
  std::lock_guard<std::mutex> lock(mutex_);
  listener_->finished(input.index, input.path, outcome);
  finished_[input.index] = true;
  const std::size_t wasOldest = oldest_;
  while (oldest_ < count_ && finished_[oldest_]) ++oldest_;
  if (oldest_ != wasOldest && oldest_ < count_ && opened_[oldest_]) {
    listener_->reading(oldest_, paths_[oldest_]);
  }
  const auto done = std::find_if(active_.begin(), active_.end(),
                                 [&input](const std::unique_ptr<Input>& in) {
                                   return in.get() == &input;
                                 });
  spare_.push_back(std::move(*done));
  active_.erase(done);
  changed_.notify_all();
}

void ParallelSurvey::reserveInputs(std::size_t count) {
  finished_.reserve(count);
  opened_.reserve(count);
}

unsigned availableCpus() {
  unsigned cpus = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    cpus = static_cast<unsigned>(CPU_COUNT(&set));
  }
  if (cpus == 0) cpus = std::thread::hardware_concurrency();
  return std::clamp(cpus, 1u, ParallelSurvey::MAX_THREADS);
}

}  // namespace gcwindow
