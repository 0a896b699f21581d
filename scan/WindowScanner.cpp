#include "scan/WindowScanner.h"

#include <cerrno>

namespace gcwindow {

using scan::ringWordsFor;

WindowScanner::WindowScanner(GcHistogram* histogram, const ScanKernel& kernel)
    : kernel_(&kernel) {
  const std::uint64_t f = static_cast<std::uint64_t>(histogram->fragLen());
  std::uint64_t* const gcHistogram = histogram->counts();
  state_.fragLen = f;
  state_.gcHistogram = gcHistogram;
  if (f > 0) {
    const std::uint64_t words = ringWordsFor(f);
    gcBits_.reset(new std::uint64_t[words]());
    badBits_.reset(new std::uint64_t[words]());
    state_.gcBits = gcBits_.get();
    state_.badBits = badBits_.get();
    state_.ringMask = words - 1;
  }
  setUpCounters(kernel, state_, counters_);
  startFile();
}

void WindowScanner::startFile() {
  finishFile();
  scan::ScanState& s = state_;
  s.atLineStart = true;
  s.inHeader = false;
  s.gcCount = 0;
  s.start = 0;
  s.written = s.fragLen;
  flushedStart_ = 0;
  if (s.fragLen == 0) return;
  // The stream opens with fragLen positions that are not bases.
  s.lastBad = s.fragLen - 1;
  s.lastBadWritten = s.fragLen - 1;
  const std::uint64_t fullWords = s.fragLen / 64;
  for (std::uint64_t w = 0; w < fullWords; ++w) {
    s.gcBits[w] = 0;
    s.badBits[w] = ~std::uint64_t{0};
  }
  s.gcBits[fullWords] = 0;
  s.badBits[fullWords] = (std::uint64_t{1} << (s.fragLen % 64)) - 1;
}

void WindowScanner::scanBlock(const char* data, std::size_t size) {
  kernel_->scanText(state_, reinterpret_cast<const unsigned char*>(data), size);
}

void WindowScanner::scanBits(const std::uint64_t* gc, const std::uint64_t* bad,
                             std::uint64_t positions) {
  kernel_->scanBits(state_, gc, bad, positions);
}

void WindowScanner::finishFile() {
  // Windows are only counted as they are judged: when none has been since
  // the last time, the copies hold nothing, and a file (or record) shorter
  // than a window costs nothing here.
  if (counters_ == nullptr || state_.start == flushedStart_) return;
  flushedStart_ = state_.start;
  foldCounters(state_);
}

}  // namespace gcwindow
