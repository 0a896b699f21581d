#include "io/TextRing.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace gcwindow {

TextRing::TextRing(std::size_t blockBytes)
    : blockBytes_(std::max<std::size_t>(blockBytes, 1)),
      blocks_(new unsigned char[BLOCKS * blockBytes_]) {}

TextRing::~TextRing() { stop(); }

void TextRing::start(TextDecoder* decoder, bool threaded) {
  stop();
  decoder_ = decoder;
  done_ = false;
  filled_ = released_ = 0;
  holding_ = workerDone_ = stopWorker_ = false;
  finalConsumed_ = 0;
  if (!threaded) return;
  try {
    worker_ = std::thread(&TextRing::decodeLoop, this);
  } catch (const std::system_error&) {
    // No thread to be had: the caller's thread decodes instead.
  } catch (const std::bad_alloc&) {
    // Nor memory for its state: likewise.
  }
}

void TextRing::stop() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopWorker_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

bool TextRing::next(const char** data, std::size_t* size,
                    std::uint64_t* consumed) {
  return worker_.joinable() ? nextInRing(data, size, consumed)
                            : nextDecoded(data, size, consumed);
}

// On the caller's thread: the block is wherever the decoder put it, the
// ring's first block or bytes of its own.
bool TextRing::nextDecoded(const char** data, std::size_t* size,
                           std::uint64_t* consumed) {
  while (!done_) {
    const unsigned char* text = nullptr;
    const std::size_t got =
        decoder_->next(block(0), blockBytes_, &text, &done_);
    *consumed = decoder_->bytesConsumed();
    if (got > 0) {
      *data = reinterpret_cast<const char*>(text);
      *size = got;
      return true;
    }
  }
  *consumed = decoder_->bytesConsumed();
  return false;
}

bool TextRing::nextInRing(const char** data, std::size_t* size,
                          std::uint64_t* consumed) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The block handed out last is done with: its slot may be refilled.
  if (holding_) {
    ++released_;
    holding_ = false;
    changed_.notify_all();
  }
  changed_.wait(lock, [this] { return filled_ > released_ || workerDone_; });
  if (filled_ == released_) {
    *consumed = finalConsumed_;
    return false;
  }
  const unsigned slot = static_cast<unsigned>(released_ % BLOCKS);
  *data = reinterpret_cast<const char*>(block(slot));
  *size = blockSize_[slot];
  *consumed = blockEnd_[slot];
  holding_ = true;
  return true;
}

// The ring's thread: decodes block n into slot n % BLOCKS once the caller
// has released block n - BLOCKS, so a slot is never written while the
// caller reads it, and publishes each block under the mutex. Text the
// decoder hands out from bytes of its own is copied into the slot, since
// the decoder may reuse those bytes while the caller still reads the block.
void TextRing::decodeLoop() {
  for (std::uint64_t n = 0;; ++n) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(
          lock, [this, n] { return stopWorker_ || n - released_ < BLOCKS; });
      if (stopWorker_) return;
    }
    const unsigned slot = static_cast<unsigned>(n % BLOCKS);
    unsigned char* const room = block(slot);
    bool done = false;
    std::size_t size = 0;
    while (size == 0 && !done) {
      const unsigned char* text = nullptr;
      size = decoder_->next(room, blockBytes_, &text, &done);
      if (size > 0 && text != room) std::memcpy(room, text, size);
    }
    const std::uint64_t consumed = decoder_->bytesConsumed();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      blockSize_[slot] = size;
      blockEnd_[slot] = consumed;
      if (size > 0) filled_ = n + 1;
      if (done) {
        workerDone_ = true;
        finalConsumed_ = consumed;
      }
    }
    changed_.notify_all();
    if (done) return;
  }
}

}  // namespace gcwindow
