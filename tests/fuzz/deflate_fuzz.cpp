// libFuzzer target: arbitrary bytes given to the deflate block finder and to
// the marker inflater from every block start it reports. Each start must
// read as a header; inflating from it must end the same way, at the same
// bit and with the same text length, whether the bytes come whole or in
// spans of any size; a clean stop must hold a window of text bytes. The
// sanitizers stop on any read outside the input; libFuzzer on a hang.
//
// Input layout: byte 0 picks the finder's options (bits 0 and 1), whether
// literals must be text (bit 2) and the span size (the other bits); the rest
// is the compressed bytes. Built by `make fuzz` (clang,
// -fsanitize=fuzzer,address,undefined).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "io/DeflateBlocks.h"
#include "io/MarkerInflater.h"

namespace {

using gcwindow::BlockFinderOptions;
using gcwindow::DeflateHeader;
using gcwindow::MarkerInflater;

// Starts tried per input, and text inflated from each at most.
constexpr int MAX_STARTS = 16;
constexpr std::uint64_t MAX_TEXT = 1 << 20;

void fail(const char* what, std::uint64_t bit) {
  std::fprintf(stderr, "%s (start at bit %llu)\n", what,
               static_cast<unsigned long long>(bit));
  std::abort();
}

struct Stop {
  MarkerInflater::Status status;
  std::uint64_t bit;
  std::uint64_t text;
};

// Inflates from `start` in spans of `span` bytes (0: all at once).
Stop inflateFrom(MarkerInflater& inflater, const unsigned char* data,
                 std::size_t size, std::uint64_t start,
                 const MarkerInflater::Limits& limits, std::size_t span) {
  inflater.start(start, limits);
  MarkerInflater::Status status;
  do {
    const std::uint64_t at = inflater.bytesNeeded();
    if (at > size) fail("asks for bytes past the end", start);
    const std::size_t n = span == 0
                              ? size - static_cast<std::size_t>(at)
                              : static_cast<std::size_t>(
                                    std::min<std::uint64_t>(span, size - at));
    status = inflater.inflate(data + at, at, n, at + n == size);
  } while (status == MarkerInflater::Status::kNeedInput);
  if (status == MarkerInflater::Status::kClean) {
    if (!inflater.clean()) fail("a clean stop without a known window", start);
    unsigned char window[MarkerInflater::WINDOW_BYTES];
    inflater.window(window);
  }
  if (inflater.bit() > std::uint64_t{size} * 8 + 64) {
    fail("stops past the end", start);
  }
  return {status, inflater.bit(), inflater.textLength()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input,
                                      std::size_t size) {
  if (size < 1) return 0;
  static MarkerInflater inflater;
  BlockFinderOptions options;
  options.stored = (input[0] & 1) == 0;
  options.final = (input[0] & 2) != 0;
  MarkerInflater::Limits limits;
  limits.textOnly = (input[0] & 4) == 0;
  limits.maxText = MAX_TEXT;
  const std::size_t span =
      MarkerInflater::NEED_BYTES + 1 + (input[0] >> 3) * 97;
  // A copy of exactly the bytes, so that a read past them is caught.
  const std::vector<unsigned char> bytes(input + 1, input + size);
  const unsigned char* data = bytes.data();
  const std::size_t n = bytes.size();
  std::uint64_t bit = 0;
  for (int tried = 0; tried < MAX_STARTS; ++tried, ++bit) {
    DeflateHeader header;
    bit = gcwindow::findDeflateBlock(data, n, bit, std::uint64_t{n} * 8,
                                     options, &header);
    if (bit == gcwindow::NO_BLOCK) break;
    DeflateHeader again;
    if (!gcwindow::readDeflateHeader(data, n, bit, &again) ||
        again.dataBit != header.dataBit || again.kind != header.kind) {
      fail("a reported start does not read as the same header", bit);
    }
    if (header.dataBit > std::uint64_t{n} * 8)
      fail("a header past the end", bit);
    const Stop whole = inflateFrom(inflater, data, n, bit, limits, 0);
    const Stop spans = inflateFrom(inflater, data, n, bit, limits, span);
    if (whole.status != spans.status || whole.bit != spans.bit ||
        whole.text != spans.text) {
      fail("spans stop elsewhere than the whole", bit);
    }
  }
  return 0;
}
