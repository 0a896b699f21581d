// A SurveyListener for tests of whole runs: it records what a run tells
// each input, and checks as it goes what SurveyListener promises.
#ifndef GCWINDOW_TESTS_RUNRECORDER_H_
#define GCWINDOW_TESTS_RUNRECORDER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/RunEngine.h"

namespace gcwindow {
namespace testing {

// Records what a run tells, and checks as it goes what SurveyListener
// promises: one opening then one finished per input, and reading in input
// order, only for an input that is open and the oldest not finished.
class Recorder : public SurveyListener {
 public:
  void opening(std::size_t index, const char* path) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_[index] += std::string("opening ") + path + "\n";
    opened_.insert(index);
  }
  void finished(std::size_t index, const char* path,
                const FileOutcome& outcome) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_[index] += std::string("finished ") + path + " opened " +
                      std::to_string(outcome.opened) + " errno " +
                      std::to_string(outcome.openErrno) + " crlf " +
                      std::to_string(outcome.crlfLineEnds) + " fault " +
                      outcome.faultText + "\n";
    done_.insert(index);
  }
  void reading(std::size_t index, const char* path) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!read_.empty() && read_.back() >= index) broken_ += "out of order\n";
    for (std::size_t i = 0; i < index; ++i) {
      if (done_.count(i) == 0) broken_ += "not the oldest\n";
    }
    if (done_.count(index) != 0) broken_ += "already finished\n";
    if (opened_.count(index) == 0) broken_ += std::string("not open ") + path;
    read_.push_back(index);
  }
  void read(std::uint64_t inputBytes, std::uint64_t textBytes) override {
    inputBytes_ += inputBytes;
    textBytes_ += textBytes;
  }

  // Every input's events, in input order.
  std::string events() const {
    std::string all;
    for (const auto& input : events_) all += input.second;
    return all;
  }
  const std::string& broken() const { return broken_; }
  std::uint64_t inputBytes() const { return inputBytes_; }
  std::uint64_t textBytes() const { return textBytes_; }

 private:
  std::mutex mutex_;
  std::map<std::size_t, std::string> events_;
  std::set<std::size_t> opened_;
  std::set<std::size_t> done_;
  std::vector<std::size_t> read_;
  std::string broken_;
  std::atomic<std::uint64_t> inputBytes_{0};
  std::atomic<std::uint64_t> textBytes_{0};
};

}  // namespace testing
}  // namespace gcwindow

#endif  // GCWINDOW_TESTS_RUNRECORDER_H_
