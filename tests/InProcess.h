// Helpers for tests that run gcwindow's code in-process: a stdio stream that
// collects what is written to it, and an argv made from strings.
#ifndef GCWINDOW_TESTS_INPROCESS_H_
#define GCWINDOW_TESTS_INPROCESS_H_

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace gcwindow {

// A stdio stream that keeps in memory everything written to it.
class MemoryStream {
 public:
  MemoryStream() : stream_(open_memstream(&text_, &size_)) {}
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  ~MemoryStream() {
    std::fclose(stream_);
    std::free(text_);
  }

  std::FILE* get() const { return stream_; }

  // Everything written so far.
  std::string text() {
    std::fflush(stream_);
    return std::string(text_, size_);
  }

 private:
  char* text_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_;
};

// The command line "gcwindow `args`...", as main receives it.
class Argv {
 public:
  explicit Argv(std::vector<std::string> args) : strings_(std::move(args)) {
    strings_.insert(strings_.begin(), "gcwindow");
    for (std::string& s : strings_) pointers_.push_back(&s[0]);
    pointers_.push_back(nullptr);
  }
  Argv(const Argv&) = delete;
  Argv& operator=(const Argv&) = delete;

  int argc() const { return static_cast<int>(strings_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

}  // namespace gcwindow

#endif  // GCWINDOW_TESTS_INPROCESS_H_
