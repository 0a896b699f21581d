// TwoBitRangeShare shares a large 2bit genome out as ranges of its
// positions (see TwoBitRanges): the opener walks the index once into a
// plan, every scanning thread scans ranges with its own decoder, and the
// last range done finishes the file. Its fault is that of the first range
// (in file order) that ended early, else the plan's: the fault a whole read
// meets after the planned records.
//
// Memory: the plan (at most TwoBitPlan::MAX_RANGES cuts), made with the
// share. The ranges are handed out under the engine's lock; what they tell
// back under the share's own.
#ifndef GCWINDOW_ENGINE_TWOBITRANGESHARE_H_
#define GCWINDOW_ENGINE_TWOBITRANGESHARE_H_

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "engine/SurveyShare.h"
#include "engine/TwoBitRanges.h"

namespace gcwindow {

class TwoBitRangeShare : public SurveyShare {
 public:
  explicit TwoBitRangeShare(const SurveyCrew& crew) : SurveyShare(crew) {}

  // Plans the genome on `opener` and offers its ranges, when there are
  // threads to share, bases enough for two ranges (a base takes a quarter
  // of a byte, so a smaller file is read whole without a walk), and a plan
  // of two ranges or more.
  bool read(unsigned opener, InputRun& input) override;

  bool unitWaiting(unsigned worker) const override;
  std::uint64_t takeUnit(unsigned worker) override;
  void runUnit(unsigned worker, std::uint64_t unit) override;

 private:
  InputRun* input_ = nullptr;
  TwoBitPlan plan_;
  std::size_t nextRange_ = 0;  // under the engine's lock
  // Under mutex_: the ranges done, and the first that ended early and why.
  std::mutex mutex_;
  std::size_t rangesDone_ = 0;
  std::size_t faultRange_ = 0;
  TwoBitRangeOutcome rangeFault_;
};

}  // namespace gcwindow

#endif  // GCWINDOW_ENGINE_TWOBITRANGESHARE_H_
