#include "cli/Messages.h"

#include <cstdarg>

#include "cli/Progress.h"

namespace gcwindow {
namespace {

void appendOctal(std::string& out, unsigned char byte) {
  out += '\\';
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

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

std::string printable(const char* text) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
       *p != 0; ++p) {
    const unsigned char c = *p;
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      appendOctal(out, c);
    } else if (c == 0xc2 && p[1] >= 0x80 && p[1] <= 0x9f) {
      // A C1 control in UTF-8: some terminals act on it as on ESC [.
      appendOctal(out, c);
      appendOctal(out, *++p);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

Messages::Messages(std::FILE* err) : err_(err) {}

void Messages::attach(Progress* progress) {
  std::lock_guard<std::mutex> lock(mutex_);
  progress_ = progress;
}

void Messages::write(const std::string& text) {
  if (progress_ != nullptr) {
    progress_->writeAbove(text.data(), text.size());
    return;
  }
  std::fwrite(text.data(), 1, text.size(), err_);
  std::fflush(err_);
}

void Messages::say(std::size_t input, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string text = formatted(format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(mutex_);
  if (input == turn_) {
    write(text);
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
    write(next->second.text);
    const bool finished = next->second.done;
    waiting_.erase(next);
    if (!finished) break;
  }
}

void Messages::sayNow(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string text = formatted(format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(mutex_);
  write(text);
}

}  // namespace gcwindow
