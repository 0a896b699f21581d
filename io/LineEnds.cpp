/*
 * Chooses the probe period for a compression and scans text, fed in blocks cut anywhere, for CR LF
 * at probe points. feed skips to each point and looks for the first line feed in the PROBE_BYTES
 * after it.
 */
#include "io/LineEnds.h"

#include <algorithm>
#include <cstring>

#include "io/InputFile.h"
#include "io/TextDecoders.h"

namespace gcwindow {

std::uint64_t lineEndPeriod(Compression compression) {
  const TextDecoding* decoding = textDecodingOf(compression);
  return decoding != nullptr && !decoding->inPlace ? InputFile::TEXT_BLOCK_BYTES
                                                   : InputFile::READ_BYTES;
}

// A period of at least PROBE_BYTES makes each window end at or before the next probe point, so
// windows never overlap.
LineEndProbe::LineEndProbe(std::uint64_t period)
    : period_(std::max<std::uint64_t>(period, PROBE_BYTES)) {}

void LineEndProbe::start(std::uint64_t offset, char before) {
  limit_ = NO_LIMIT;
  offset_ = offset;
  lastByte_ = before;
  looking_ = false;
  crlf_ = false;
}

void LineEndProbe::feed(const char* data, std::size_t size) {
  const auto pass = [&](std::size_t n) {
    if (n == 0) return;
    lastByte_ = data[n - 1];
    data += n;
    size -= n;
    offset_ += n;
  };
  while (size > 0 && !crlf_) {
    if (!looking_) {
      // Rounds offset_ up to a probe point. Offset 5000 with period 8192 gives 8192, and an offset
      // that is already on a point gives that point.
      const std::uint64_t next = (offset_ + period_ - 1) / period_ * period_;
      if (next >= limit_ || next - offset_ >= size) {
        pass(size);
        return;
      }
      pass(static_cast<std::size_t>(next - offset_));
      looking_ = true;
      windowEnd_ = next + PROBE_BYTES;
    }
    const std::size_t window = static_cast<std::size_t>(
        std::min<std::uint64_t>(size, windowEnd_ - offset_));
    const void* found = std::memchr(data, '\n', window);
    if (found == nullptr) {
      pass(window);
      if (offset_ == windowEnd_) looking_ = false;
      continue;
    }
    const char* lineFeed = static_cast<const char*>(found);
    // A line feed at the block's first byte takes the byte before it from the previous block, kept
    // in lastByte_.
    if ((lineFeed == data ? lastByte_ : lineFeed[-1]) == '\r') crlf_ = true;
    looking_ = false;
    pass(static_cast<std::size_t>(lineFeed - data) + 1);
  }
}

}  // namespace gcwindow
