// BgzfShare reads a BGZF file with the help of the run's free threads: the
// opener reads it with its BgzfDecoder and scans its text, and any thread
// with nothing else to do (those that only inflate included) takes a turn
// at inflating its blocks. The text reaches the opener's scanner in order,
// from whichever thread holds the reader's turn, so its counts are one
// scan's; the opener finishes the file once every helper has left.
//
// Memory: a line-end probe and a few counters, made with the share. One
// file at a time.
#ifndef GCWINDOW_ENGINE_BGZFSHARE_H_
#define GCWINDOW_ENGINE_BGZFSHARE_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "engine/SurveyShare.h"
#include "io/LineEnds.h"

namespace gcwindow {

class BgzfShare : public SurveyShare {
 public:
  explicit BgzfShare(const SurveyCrew& crew) : SurveyShare(crew) {}

  // Reads the file on `opener`, with help, and finishes it: always true.
  bool read(unsigned opener, InputRun& input) override;

  bool unitWaiting(unsigned worker) const override;
  std::uint64_t takeUnit(unsigned worker) override;
  void runUnit(unsigned worker, std::uint64_t unit) override;

 private:
  void scanText(const char* text, std::size_t size);

  InputRun* input_ = nullptr;
  BgzfDecoder* decoder_ = nullptr;  // the opener's
  WindowScanner* scanner_ = nullptr;
  // What the text has shown so far, handed to one thread at a time.
  LineEndProbe lineEnds_{lineEndPeriod(Compression::kGzip)};
  std::atomic<std::uint64_t> bytesRead_{0};  // of the file, told as read
  // The threads helping: under the engine's lock to join, mutex_ to leave.
  std::mutex mutex_;
  std::condition_variable helpersGone_;
  unsigned helpers_ = 0;
};

}  // namespace gcwindow

#endif  // GCWINDOW_ENGINE_BGZFSHARE_H_
