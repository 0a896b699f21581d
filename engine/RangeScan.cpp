#include "engine/RangeScan.h"

#include <algorithm>
#include <cstring>

namespace gcwindow {

RangeText RangeText::ofFile(int fd, std::uint64_t size) {
  RangeText text;
  text.fd_ = fd;
  text.size_ = size;
  return text;
}

RangeText RangeText::ofMemory(const void* data, std::size_t size) {
  RangeText text;
  text.memory_ = static_cast<const unsigned char*>(data);
  text.size_ = size;
  return text;
}

ByteSource RangeText::from(std::uint64_t begin) const {
  begin = std::min(begin, size_);
  if (memory_ != nullptr) {
    return ByteSource::ofMemory(memory_ + begin,
                                static_cast<std::size_t>(size_ - begin));
  }
  return ByteSource::ofRange(fd_, begin, size_);
}

std::uint64_t cutPoint(std::uint64_t size, std::uint64_t ranges,
                       std::uint64_t k) {
  // Without a product that could pass 64 bits.
  return k * (size / ranges) + std::min(k, size % ranges);
}

RangeScan::RangeScan(int fragLen, std::size_t readBytes)
    : fragLen_(fragLen < 0 ? 0 : static_cast<std::uint64_t>(fragLen)),
      buffer_(readBytes) {}

RangeOutcome RangeScan::scan(const RangeText& text, std::uint64_t from,
                             std::uint64_t to, WindowScanner& scanner,
                             const Progress& progress) {
  to = std::min(to, text.size());
  if (from >= to) return {};
  // The range's lines: those that start in [from, to), so those after a line
  // feed in [from - 1, to - 1). Its body ends with the first line feed at or
  // after to - 1; the lead-out follows, then, only while a probe for CR LF
  // needs them, the bytes after it.
  enum class Phase { kSeekLine, kBody, kLeadOut, kProbe, kOver };
  Phase phase = Phase::kSeekLine;
  const std::uint64_t lastOwnedFeed = to - 1;
  std::uint64_t offset = from == 0 ? 0 : from - 1;  // of the buffer's bytes
  buffer_.reset(text.from(offset));
  scanner.startFile();
  lineEnds_.start();
  if (from == 0) {
    phase = Phase::kBody;
    lineEnds_.start(0, '\0');
  }

  // The lead-out's own reading of the text: where its fragLen-th sequence
  // character is.
  std::uint64_t leadOutLeft = fragLen_;
  bool atLineStart = true;
  bool inHeader = false;
  while (phase != Phase::kOver && buffer_.fill()) {
    const char* const data = reinterpret_cast<const char*>(buffer_.data());
    const std::size_t size = buffer_.available();
    const std::uint64_t end = offset + size;
    std::size_t scanFrom = 0;
    if (phase == Phase::kSeekLine) {
      const std::uint64_t limit = std::min(end, lastOwnedFeed);
      const void* feed =
          std::memchr(data, '\n', static_cast<std::size_t>(limit - offset));
      if (feed != nullptr) {
        scanFrom = static_cast<const char*>(feed) - data + 1;
        phase = Phase::kBody;
        lineEnds_.start(offset + scanFrom, '\n');
      } else if (limit == lastOwnedFeed) {
        phase = Phase::kOver;  // no line starts in the range
      } else {
        scanFrom = size;
      }
    }
    std::size_t scanTo = scanFrom;
    if (phase == Phase::kBody) {
      const std::uint64_t searchFrom =
          std::max(offset + scanFrom, lastOwnedFeed);
      const void* feed =
          searchFrom < end
              ? std::memchr(data + (searchFrom - offset), '\n',
                            static_cast<std::size_t>(end - searchFrom))
              : nullptr;
      scanTo =
          feed == nullptr ? size : static_cast<const char*>(feed) - data + 1;
      lineEnds_.feed(data + scanFrom, scanTo - scanFrom);
      if (progress) progress(scanTo - scanFrom);
      if (feed != nullptr) {
        phase = Phase::kLeadOut;
        // The probe points from here on are the next range's.
        lineEnds_.limit(offset + scanTo);
      }
    }
    const std::size_t afterBody = scanTo;
    if (phase == Phase::kLeadOut) {
      while (scanTo < size && leadOutLeft > 0) {
        const char c = data[scanTo++];
        if (inHeader) {
          if (c == '\n') {
            inHeader = false;
            atLineStart = true;
          }
        } else if (c == '\n') {
          atLineStart = true;
        } else if (atLineStart && c == '>') {
          inHeader = true;
          atLineStart = false;
        } else {
          atLineStart = false;
          --leadOutLeft;
        }
      }
      if (leadOutLeft == 0) phase = Phase::kProbe;
    }
    if (phase == Phase::kLeadOut || phase == Phase::kProbe) {
      // Past the body the probe only finishes the point it started.
      if (lineEnds_.pending()) {
        lineEnds_.feed(data + afterBody, size - afterBody);
      }
      if (phase == Phase::kProbe && !lineEnds_.pending()) phase = Phase::kOver;
    }
    if (scanTo > scanFrom)
      scanner.scanBlock(data + scanFrom, scanTo - scanFrom);
    buffer_.consume(size);
    offset = end;
  }
  scanner.finishFile();
  RangeOutcome outcome;
  outcome.readErrno = buffer_.readErrno();
  outcome.crlfLineEnds = lineEnds_.crlf();
  return outcome;
}

}  // namespace gcwindow
