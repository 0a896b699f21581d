#include "cli/Messages.h"

#include <cstdarg>

#include "cli/Progress.h"

namespace gcwindow {
namespace {

// A line this long or shorter is said without allocating, so that a run out
// of memory can still say so.
constexpr std::size_t LINE_BYTES = 512;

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
    text.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(&text[0], text.size(), format, again);
    text.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return text;
}

}  // namespace

Messages::Messages(std::FILE* err) : err_(err) {}

void Messages::attach(Progress* progress) {
  std::lock_guard<std::mutex> lock(mutex_);
  progress_ = progress;
}

void Messages::write(const char* text, std::size_t size) {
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
  const std::string text = formatted(format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(mutex_);
  if (input == turn_) {
    write(text.data(), text.size());
  } else {
    waiting_[input].text += text;
  }
}

void Messages::done(std::size_t input) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (input != turn_) {
    waiting_[input].done = true;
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
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof line) {
    std::lock_guard<std::mutex> lock(mutex_);
    write(line, static_cast<std::size_t>(n));
    return;
  }
  va_start(args, format);
  const std::string text = formatted(format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(mutex_);
  write(text.data(), text.size());
}

}  // namespace gcwindow
