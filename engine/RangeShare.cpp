/*
 * Cuts a large regular text file into byte ranges that any scanning thread may take: read() sets
 * up the share, the engine hands out range numbers through takeUnit under its lock, and runUnit
 * scans each range into the worker's own counts. The fault and CR LF tallies are merged under
 * mutex_, and whichever thread completes the last range finishes the input.
 */
#include "engine/RangeShare.h"

#include <algorithm>

namespace gcwindow {
namespace {

// A file is never cut into more ranges than this.
constexpr std::uint64_t MAX_RANGES = 1 << 20;
// Above any real range number, so the first fault always replaces it.
constexpr std::uint64_t NO_RANGE = ~std::uint64_t{0};

}  // namespace

std::uint64_t RangeShare::rangesFor(std::uint64_t size) const {
  // With one scanning thread the answer is 1, which read() refuses, so the file is read whole.
  if (crew_.scanning < 2) return 1;
  std::uint64_t bytes = crew_.settings.rangeBytes;
  if (bytes == 0) {
    bytes = std::max(
        {SurveyJob::MIN_RANGE_BYTES,
         SurveyJob::RANGE_BYTES_PER_FRAGMENT_BASE *
             static_cast<std::uint64_t>(crew_.fragLen),
         size / (SurveyJob::RANGES_PER_THREAD * crew_.workers.size())});
  }
  // With rangeBytes 300, a 1000-byte file gives 3 ranges, while a 200-byte file gives 0.
  return std::min(size / bytes, MAX_RANGES);
}

bool RangeShare::read(unsigned, InputRun& input) {
  const std::uint64_t ranges = rangesFor(input.size());
  // Returning false makes SurveyJob::read fall back to a whole read.
  if (ranges < 2) return false;
  input_ = &input;
  ranges_ = ranges;
  nextRange_ = 0;
  rangesDone_ = 0;
  faultRange_ = NO_RANGE;
  faultErrno_ = 0;
  crlf_ = false;
  input.share(this);
  return true;
}

bool RangeShare::unitWaiting(unsigned worker) const {
  return scans(worker) && nextRange_ < ranges_;
}

std::uint64_t RangeShare::takeUnit(unsigned) { return nextRange_++; }

// Scans range `range`; the last range done finishes the file.
void RangeShare::runUnit(unsigned w, std::uint64_t range) {
  SurveyWorker& worker = this->worker(w);
  InputRun& input = *input_;
  const RangeOutcome ranged = worker.ranges->scan(
      RangeText::ofFile(input.fd(), input.size()),
      cutPoint(input.size(), ranges_, range),
      cutPoint(input.size(), ranges_, range + 1), worker.files->scanner(),
      [&input](std::uint64_t bytes) { input.read(bytes, bytes); });
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keeping the lowest failing range reports the first fault in file order, whatever order
    // threads end in.
    if (ranged.readErrno != 0 && range < faultRange_) {
      faultRange_ = range;
      faultErrno_ = ranged.readErrno;
    }
    crlf_ = crlf_ || ranged.crlfLineEnds;
    // Only the thread that completes the last range goes on to finish the file.
    if (++rangesDone_ < ranges_) return;
  }
  ++worker.result->filesRead;
  FaultDetail detail;
  detail.readErrno = faultErrno_;
  FileOutcome outcome = outcomeOf(
      faultErrno_ != 0 ? InputFault::kReadError : InputFault::kNone, detail);
  outcome.crlfLineEnds = crlf_;
  input.finish(outcome);
}

}  // namespace gcwindow
