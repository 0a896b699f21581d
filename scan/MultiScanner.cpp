#include "scan/MultiScanner.h"

#include <algorithm>

namespace gcwindow {

MultiScanner::MultiScanner(const std::vector<GcHistogram*>& histograms,
                           const ScanKernel& kernel)
    : kernel_(&kernel) {
  std::vector<GcHistogram*> judged;
  for (GcHistogram* histogram : histograms) {
    if (histogram->fragLen() == 0) {
      zeroLengths_.push_back(histogram);
    } else {
      judged.push_back(histogram);
    }
  }
  // One length is judged as fast by the one-length scan, which needs no
  // step shared with others.
  if (judged.size() == 1) {
    single_ = std::make_unique<WindowScanner>(judged[0], kernel);
    judged.clear();
  }
  for (GcHistogram* histogram : judged) {
    state_.span =
        std::max(state_.span, static_cast<std::uint64_t>(histogram->fragLen()));
  }
  const bool prefixBytes =
      kernel.prefixBytes && state_.span <= scan::MAX_SPAN_FOR_PREFIX_BYTES;
  for (GcHistogram* histogram : judged) {
    scan::ScanState length;
    length.fragLen = static_cast<std::uint64_t>(histogram->fragLen());
    length.gcHistogram = histogram->counts();
    copies_.emplace_back();
    // Counted from the prefix bytes, each length takes copies of its
    // counters in turn.
    setUpCounters(kernel, length, copies_.back(),
                  prefixBytes ? scan::BAND_COPIES : 1);
    lengths_.push_back(length);
  }
  if (!lengths_.empty()) {
    const std::uint64_t words = scan::ringWordsFor(state_.span);
    gcBits_.reset(new std::uint64_t[words]());
    badBits_.reset(new std::uint64_t[words]());
    state_.gcBits = gcBits_.get();
    state_.badBits = badBits_.get();
    state_.ringMask = words - 1;
    if (prefixBytes) {
      const std::uint64_t bytes = scan::prefixBytesFor(state_.span);
      prefixBytes_.reset(new unsigned char[bytes + 64]);
      state_.prefixBytes = prefixBytes_.get();
      state_.prefixMask = bytes - 1;
    }
  }
  state_.lengths = lengths_.data();
  state_.count = static_cast<unsigned>(lengths_.size());
  resetFile();
}

void MultiScanner::resetFile() {
  scan::MultiScanState& m = state_;
  m.written = m.span;
  m.start = 0;
  m.lastBadWritten = m.span == 0 ? 0 : m.span - 1;
  m.prefixWord = 0;
  m.prefixAtWord = 0;
  for (scan::ScanState& length : lengths_) {
    // The windows at 0 lie in the opening positions, which are not bases.
    length.gcCount = 0;
    length.lastBad = length.fragLen - 1;
  }
  if (lengths_.empty()) return;
  const std::uint64_t fullWords = m.span / 64;
  for (std::uint64_t w = 0; w < fullWords; ++w) {
    m.gcBits[w] = 0;
    m.badBits[w] = ~std::uint64_t{0};
  }
  // The bits above the opening positions are 0, as appending expects.
  m.gcBits[fullWords] = 0;
  m.badBits[fullWords] = (std::uint64_t{1} << (m.span % 64)) - 1;
}

void MultiScanner::scanBits(const std::uint64_t* gc, const std::uint64_t* bad,
                            std::uint64_t positions) {
  for (GcHistogram* histogram : zeroLengths_)
    histogram->counts()[0] += positions;
  if (single_ != nullptr) single_->scanBits(gc, bad, positions);
  if (!lengths_.empty()) kernel_->scanMany(state_, gc, bad, positions);
}

void MultiScanner::finishFile() {
  // Ends its file and starts the next one.
  if (single_ != nullptr) single_->startFile();
  if (lengths_.empty()) return;
  const std::uint64_t positions = state_.written - state_.span;
  kernel_->finishMany(state_);
  for (std::size_t k = 0; k < lengths_.size(); ++k) {
    scan::ScanState& length = lengths_[k];
    // Windows are counted only in a file longer than they are.
    if (copies_[k] == nullptr || positions <= length.fragLen) continue;
    foldCounters(length);
  }
  resetFile();
}

}  // namespace gcwindow
