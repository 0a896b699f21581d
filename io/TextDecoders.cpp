/*
 * Holds the table of compressions this build reads, each with its in-place flag and decoder
 * factory; lookups scan it linearly and return null for a compression without a row.
 */
#include "io/TextDecoders.h"

#include <iterator>

#include "io/GzipDecoder.h"
#include "io/PlainDecoder.h"

namespace gcwindow {
namespace {

template <class Decoder>
std::unique_ptr<TextDecoder> make() {
  return std::make_unique<Decoder>();
}

// Every compression this build reads, and its decoder.
constexpr TextDecoding DECODINGS[] = {
    {Compression::kNone, true, &make<PlainDecoder>},
    {Compression::kGzip, false, &make<GzipDecoder>},
};

}  // namespace

const TextDecoding* textDecodingOf(Compression compression) {
  for (const TextDecoding& decoding : DECODINGS) {
    if (decoding.compression == compression) return &decoding;
  }
  return nullptr;
}

bool isReadable(Compression compression) {
  return textDecodingOf(compression) != nullptr;
}

// Decoders are pushed in row order, and of() relies on that by pairing decoders_[d] with
// DECODINGS[d]; reserving first avoids reallocation during the pushes.
TextDecoders::TextDecoders() {
  decoders_.reserve(std::size(DECODINGS));
  for (const TextDecoding& decoding : DECODINGS) {
    decoders_.push_back(decoding.make());
  }
}

TextDecoder* TextDecoders::of(Compression compression) const {
  for (std::size_t d = 0; d < decoders_.size(); ++d) {
    if (DECODINGS[d].compression == compression) return decoders_[d].get();
  }
  return nullptr;
}

}  // namespace gcwindow
