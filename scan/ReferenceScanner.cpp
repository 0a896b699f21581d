#include "scan/ReferenceScanner.h"

#include <cstring>

namespace gcwindow {
namespace {

// Character classes: a base is G/C (GC_BASE) or A/T (0); everything else that
// reaches the sequence text is NOT_BASE.
constexpr unsigned char GC_BASE = 1;
constexpr unsigned char NOT_BASE = 2;

struct ClassTable {
  unsigned char of[256];
  constexpr ClassTable() : of() {
    for (int c = 0; c < 256; ++c) of[c] = NOT_BASE;
    for (unsigned char c : "ATat") of[c] = 0;
    for (unsigned char c : "CGcg") of[c] = GC_BASE;
    of[0] = NOT_BASE;  // the literals' terminating NULs
  }
};
constexpr ClassTable kClass;

}  // namespace

ReferenceScanner::ReferenceScanner(GcHistogram* histogram)
    : fragLen_(histogram->fragLen()),
      gcHistogram_(histogram->counts()),
      ring_(new unsigned char[fragLen_ > 0 ? fragLen_ : 1]) {}

void ReferenceScanner::startFile() {
  seqLen_ = 0;
  cleanFrom_ = 0;
  gcCount_ = 0;
  ringPos_ = 0;
  atLineStart_ = true;
  inHeader_ = false;
}

void ReferenceScanner::scanBlock(const char* data, std::size_t size) {
  const char* p = data;
  const char* const end = data + size;
  while (p < end) {
    if (inHeader_) {
      const void* eol = std::memchr(p, '\n', end - p);
      if (eol == nullptr) return;  // the header goes on in the next block
      p = static_cast<const char*>(eol) + 1;
      inHeader_ = false;
      atLineStart_ = true;
      continue;
    }
    if (atLineStart_ && *p == '>') {
      inHeader_ = true;
      atLineStart_ = false;
      ++p;
      continue;
    }
    const void* eol = std::memchr(p, '\n', end - p);
    const char* stop = eol ? static_cast<const char*>(eol) : end;
    scanSequence(reinterpret_cast<const unsigned char*>(p), stop - p);
    atLineStart_ = eol != nullptr;
    p = eol ? stop + 1 : end;
  }
}

void ReferenceScanner::scanSequence(const unsigned char* p, std::size_t n) {
  if (fragLen_ == 0) {
    // Every start position holds an empty window with no G/C base.
    gcHistogram_[0] += n;
    seqLen_ += n;
    return;
  }
  const std::uint64_t f = static_cast<std::uint64_t>(fragLen_);
  unsigned char* const ring = ring_.get();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char cls = kClass.of[p[i]];
    // Character seqLen_ arriving completes the window that starts f before
    // it, which is counted when no non-base character lies inside it.
    if (seqLen_ >= f) {
      if (cleanFrom_ + f <= seqLen_) ++gcHistogram_[gcCount_];
      gcCount_ -= ring[ringPos_];
    }
    const unsigned char gc = cls & GC_BASE;
    ring[ringPos_] = gc;
    gcCount_ += gc;
    if (cls & NOT_BASE) cleanFrom_ = seqLen_ + 1;
    if (++ringPos_ == f) ringPos_ = 0;
    ++seqLen_;
  }
}

}  // namespace gcwindow
