// RangeShare shares a large plain file of text out as byte ranges (see
// RangeScan): the opener cuts it, every scanning thread takes ranges, each
// scanned into that thread's counts, and the last range done finishes the
// file, with the read fault of the first range (in file order) that met
// one and CR LF if any range saw it.
//
// Memory: a few counters, made with the share. The ranges are handed out
// under the engine's lock; what they tell back under the share's own.
#ifndef GCWINDOW_ENGINE_RANGESHARE_H_
#define GCWINDOW_ENGINE_RANGESHARE_H_

#include <cstdint>
#include <mutex>

#include "engine/SurveyShare.h"

namespace gcwindow {

class RangeShare : public SurveyShare {
 public:
  explicit RangeShare(const SurveyCrew& crew) : SurveyShare(crew) {}

  // Cuts the file into ranges when it is large enough for two, and offers
  // them.
  bool read(unsigned opener, InputRun& input) override;

  bool unitWaiting(unsigned worker) const override;
  std::uint64_t takeUnit(unsigned worker) override;
  void runUnit(unsigned worker, std::uint64_t unit) override;

 private:
  std::uint64_t rangesFor(std::uint64_t size) const;

  InputRun* input_ = nullptr;
  std::uint64_t ranges_ = 0;
  std::uint64_t nextRange_ = 0;  // under the engine's lock
  // Under mutex_: the ranges done, the first whose read failed and why, and
  // whether any saw CR LF.
  std::mutex mutex_;
  std::uint64_t rangesDone_ = 0;
  std::uint64_t faultRange_ = 0;
  int faultErrno_ = 0;
  bool crlf_ = false;
};

}  // namespace gcwindow

#endif  // GCWINDOW_ENGINE_RANGESHARE_H_
