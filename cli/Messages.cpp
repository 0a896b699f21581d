/*
 * Formats each printf-style line into a 512-byte stack buffer, turning to a heap string only when
 * the line is longer, and writes it at once when its input holds the turn. Lines of later inputs
 * are appended to a map entry keyed by input number. done() moves the turn on and flushes the
 * following entries in key order until it reaches an input not yet done. One mutex guards the
 * turn, the map and every write, and formatting happens before it is taken. A map node made at
 * construction stands in for one input's entry when the heap is full.
 */
#include "cli/Messages.h"

#include <cstdarg>
#include <new>

#include "cli/Progress.h"

namespace gcwindow {
namespace {

// A line this long or shorter is said without allocating, so that a run out
// of memory can still say so.
constexpr std::size_t LINE_BYTES = 512;

// Tries a 256-byte stack buffer first. A longer line is formatted a second time from the copy
// `again`, because the first vsnprintf used up `args`. An encoding error (n < 0) gives an empty
// string.
std::string formatted(const char* format, std::va_list args) {
  std::va_list again;
  va_copy(again, args);
  char small[256];
  const int n = std::vsnprintf(small, sizeof small, format, args);
  std::string text;
  if (n < 0) {
    // Nothing to say.
  } else if (static_cast<std::size_t>(n) < sizeof small) {
    text.assign(small, static_cast<std::size_t>(n));
  } else {
    // The extra byte is room for the NUL that vsnprintf always writes. The resize after the call
    // trims it off, leaving exactly n characters.
    text.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(&text[0], text.size(), format, again);
    text.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return text;
}

}  // namespace

Messages::Messages(std::FILE* err) : err_(err) {
  // Building a one-entry map and extracting its node leaves spare_ owning an allocated node, so
  // inserting it later needs no allocation.
  std::map<std::size_t, Waiting> one;
  one.emplace(0, Waiting());
  spare_ = one.extract(one.begin());
}

Messages::~Messages() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Straight to the stream: a Progress attached may be gone by now.
  for (const auto& [input, waiting] : waiting_) {
    std::fwrite(waiting.text.data(), 1, waiting.text.size(), err_);
  }
  std::fflush(err_);
}

Messages::Waiting& Messages::waitingFor(std::size_t input) {
  const auto found = waiting_.find(input);
  if (found != waiting_.end()) return found->second;
  try {
    // operator[] allocates a new node, which is the step that can throw.
    return waiting_[input];
  } catch (const std::bad_alloc&) {
    if (spare_.empty()) throw;
    // The spare serves one input only: once it is moved into the map, spare_ is empty and a second
    // failure rethrows to the caller.
    spare_.key() = input;
    return waiting_.insert(std::move(spare_)).position->second;
  }
}

void Messages::attach(Progress* progress) {
  std::lock_guard<std::mutex> lock(mutex_);
  progress_ = progress;
}

void Messages::write(const char* text, std::size_t size) {
  // Callers hold mutex_, so Progress::writeAbove is never entered by two threads at once.
  if (progress_ != nullptr) {
    progress_->writeAbove(text, size);
    return;
  }
  std::fwrite(text, 1, size, err_);
  std::fflush(err_);
}

void Messages::say(std::size_t input, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  char line[LINE_BYTES];
  std::string longer;
  const char* text = line;
  int n = 0;
  {
    std::va_list again;
    va_copy(again, args);
    n = std::vsnprintf(line, sizeof line, format, args);
    // n counts the whole line even when the buffer cut it. A 600-character line gives n = 600,
    // which is at least 512, so it is formatted again on the heap.
    if (n >= 0 && static_cast<std::size_t>(n) >= sizeof line) {
      try {
        longer = formatted(format, again);
        text = longer.data();
      } catch (const std::bad_alloc&) {
        // Cut, rather than lost.
        n = static_cast<int>(sizeof line) - 1;
        // Keeps what fits: vsnprintf already wrote 511 characters, and with n = 511 the last kept
        // character, line[510], becomes the line feed, so the cut text is still one line.
        line[n - 1] = '\n';
      }
    }
    va_end(again);
  }
  va_end(args);
  if (n < 0) return;
  const std::size_t size = static_cast<std::size_t>(n);
  std::lock_guard<std::mutex> lock(mutex_);
  if (input == turn_) {
    write(text, size);
    return;
  }
  try {
    // When neither the heap nor the spare node can hold the line, the catch below writes it at
    // once, out of its order.
    waitingFor(input).text.append(text, size);
  } catch (const std::bad_alloc&) {
    write(text, size);
  }
}

void Messages::done(std::size_t input) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (input != turn_) {
    try {
      waitingFor(input).done = true;
    } catch (const std::bad_alloc&) {
      // Not marked: the lines after it wait to the end of the run.
    }
    return;
  }
  // Hand the turn on, letting out what the next inputs said meanwhile.
  for (++turn_;; ++turn_) {
    const auto next = waiting_.find(turn_);
    if (next == waiting_.end()) break;
    write(next->second.text.data(), next->second.text.size());
    const bool finished = next->second.done;
    waiting_.erase(next);
    if (!finished) break;
  }
}

void Messages::sayNow(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  char line[LINE_BYTES];
  // A line that fits in the stack buffer is formatted before the lock is taken, so other threads
  // wait only for the write.
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof line) {
    std::lock_guard<std::mutex> lock(mutex_);
    write(line, static_cast<std::size_t>(n));
    return;
  }
  // va_end closed the first list, so the arguments are walked again from va_start to format the
  // long line on the heap.
  va_start(args, format);
  const std::string text = formatted(format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(mutex_);
  write(text.data(), text.size());
}

}  // namespace gcwindow
