/*
 * Runs a ScanKernel over FASTA text cut into arbitrary blocks and passes the results to a Sink.
 * Outside a header, classifyText turns up to CLASSIFY_BYTES of text into the G/C and non-base bit
 * streams. Inside a header, header() gathers the name up to the line feed, and endHeader() then
 * starts the record. Call start() before each text and finish() after it. feedBits() skips
 * classification and copies the caller's bits through the same buffers.
 */
#include "records/RecordText.h"

#include <algorithm>
#include <cstring>

namespace gcwindow {
namespace {

// 1024 words hold one piece's 64 Ki bits, and feedBits() cuts pieces of (BIT_WORDS - 1) * 64 =
// 65536 positions, so they always fit.
constexpr std::size_t BIT_WORDS = RecordText::CLASSIFY_BYTES / 64 + 1;

}  // namespace

RecordText::RecordText(const ScanKernel& kernel, bool keepNames)
    : kernel_(kernel),
      keepNames_(keepNames),
      gc_(new std::uint64_t[BIT_WORDS]()),
      bad_(new std::uint64_t[BIT_WORDS]()) {}

void RecordText::start() {
  atLineStart_ = true;
  inHeader_ = false;
}

void RecordText::feed(const char* data, std::size_t size, Sink& sink) {
  while (size > 0) {
    if (inHeader_) {
      header(&data, &size, sink);
      continue;
    }
    const std::size_t piece = std::min(size, CLASSIFY_BYTES);
    std::uint64_t positions = 0;
    const std::size_t used = kernel_.classifyText(
        atLineStart_, reinterpret_cast<const unsigned char*>(data), piece,
        gc_.get(), bad_.get(), &positions);
    if (positions > 0) sink.sequence(gc_.get(), bad_.get(), positions);
    data += used;
    size -= used;
    if (used < piece) {
      // A header line starts here; its '>' is not part of the name.
      ++data;
      --size;
      inHeader_ = true;
      name_.clear();
      nameEnded_ = false;
    }
  }
}

void RecordText::header(const char** data, std::size_t* size, Sink& sink) {
  const char* const text = *data;
  const char* const eol =
      static_cast<const char*>(std::memchr(text, '\n', *size));
  const char* const end = eol != nullptr ? eol : text + *size;
  // The name may span several blocks: until a blank or tab sets nameEnded_, each block's header
  // text is appended.
  if (keepNames_ && !nameEnded_) {
    const char* stop = text;
    while (stop < end && *stop != ' ' && *stop != '\t') ++stop;
    name_.append(text, stop);
    nameEnded_ = stop < end;
  }
  // With no line feed in the block, inHeader_ stays set, so the next feed() comes back here.
  if (eol == nullptr) {
    *data += *size;
    *size = 0;
    return;
  }
  *size -= static_cast<std::size_t>(eol + 1 - text);
  *data = eol + 1;
  atLineStart_ = true;
  endHeader(sink);
}

void RecordText::endHeader(Sink& sink) {
  inHeader_ = false;
  // A carriage return that ends the line belongs to the line end.
  if (!nameEnded_ && !name_.empty() && name_.back() == '\r') name_.pop_back();
  sink.startRecord(name_);
}

void RecordText::finish(Sink& sink) {
  if (inHeader_) endHeader(sink);
}

void RecordText::feedBits(const std::uint64_t* gc, const std::uint64_t* bad,
                          std::uint64_t positions, Sink& sink) {
  constexpr std::uint64_t PIECE = (BIT_WORDS - 1) * 64;
  while (positions > 0) {
    const std::uint64_t count = std::min(positions, PIECE);
    // 70000 positions go as 65536 (1024 words), then 4464, which takes 70 words, the last one
    // partly used.
    const std::size_t words = static_cast<std::size_t>((count + 63) / 64);
    std::copy(gc, gc + words, gc_.get());
    std::copy(bad, bad + words, bad_.get());
    sink.sequence(gc_.get(), bad_.get(), count);
    gc += words;
    bad += words;
    positions -= count;
  }
}

}  // namespace gcwindow
