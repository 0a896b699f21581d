/*
 * Plans a 2bit genome on its opener, shares its ranges as units, and finishes the file when the
 * last range is done.
 */
#include "engine/TwoBitRangeShare.h"

#include <algorithm>

namespace gcwindow {

bool TwoBitRangeShare::read(unsigned opener, InputRun& input) {
  // With fewer than two scanning threads no one can share the ranges.
  if (crew_.scanning < 2) return false;
  std::uint64_t positions = crew_.settings.rangeBytes;
  if (positions == 0) {
    positions = std::max(SurveyJob::MIN_RANGE_BYTES,
                         SurveyJob::RANGE_BYTES_PER_FRAGMENT_BASE *
                             static_cast<std::uint64_t>(crew_.fragLen));
  }
  // With 8 MiB spacing, a file under 4 MiB holds under 16 Mi bases, too few for two ranges.
  if (input.size() < positions / 2) return false;
  if (!plan_.make(worker(opener).twoBitRanges->decoder(),
                  ByteSource::ofRange(input.fd(), 0, input.size()),
                  positions) ||
      plan_.ranges() < 2) {
    return false;
  }
  input_ = &input;
  nextRange_ = 0;
  rangesDone_ = 0;
  // Past every range, so the first range that fails replaces it.
  faultRange_ = plan_.ranges();
  rangeFault_ = TwoBitRangeOutcome();
  input.share(this);
  return true;
}

bool TwoBitRangeShare::unitWaiting(unsigned worker) const {
  return scans(worker) && nextRange_ < plan_.ranges();
}

std::uint64_t TwoBitRangeShare::takeUnit(unsigned) { return nextRange_++; }

// Scans range `range`; the last range done finishes the file.
void TwoBitRangeShare::runUnit(unsigned w, std::uint64_t unit) {
  SurveyWorker& worker = this->worker(w);
  InputRun& input = *input_;
  const std::size_t range = static_cast<std::size_t>(unit);
  const TwoBitRangeOutcome ranged = worker.twoBitRanges->scan(
      ByteSource::ofRange(input.fd(), 0, input.size()), plan_, range,
      worker.files->scanner(),
      [&input](std::uint64_t bytes, std::uint64_t positions) {
        input.read(bytes, positions);
      });
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Ranges end in any order; keeping the lowest faulty range reports the first fault in file
    // order.
    if (ranged.fault != InputFault::kNone && range < faultRange_) {
      faultRange_ = range;
      rangeFault_ = ranged;
    }
    if (++rangesDone_ < plan_.ranges()) return;
  }
  // Only the thread that ends the last range counts the file and finishes it, once.
  ++worker.result->filesRead;
  input.finish(rangeFault_.fault != InputFault::kNone
                   ? outcomeOf(rangeFault_.fault, rangeFault_.detail)
                   : outcomeOf(plan_.fault(), plan_.faultDetail()));
}

}  // namespace gcwindow
