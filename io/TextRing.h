// TextRing reads a TextDecoder's text, block by block, for one caller: on a
// thread of its own, which decodes up to BLOCKS blocks ahead into a ring
// while the caller scans the block before, or, without one, on the caller's
// thread at each next(). The caller gets the same blocks either way, each
// with the decoder's bytes consumed after it, and the same end, so the
// thread a decoder runs on changes nothing but the time it takes. On the
// caller's thread a block is where the decoder put it (the read buffer
// itself, for plain text); on the ring's thread it is copied into the ring
// when the decoder did not write it there.
//
// Memory: BLOCKS blocks of text, made at construction and reused for every
// input; a thread from start() to stop(). One caller thread at a time. While
// the ring's thread runs, the decoder and the ReadBuffer it reads are the
// thread's: the caller may look at the decoder's fault only once next() has
// returned false, and at nothing else of it before stop().
#ifndef GCWINDOW_IO_TEXTRING_H_
#define GCWINDOW_IO_TEXTRING_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "io/TextDecoder.h"

namespace gcwindow {

class TextRing {
 public:
  // Blocks in the ring: how many the thread may decode ahead of the caller.
  static constexpr unsigned BLOCKS = 3;

  // Makes BLOCKS blocks of `blockBytes` (1 or more) each. Throws
  // std::bad_alloc when they can't be allocated.
  explicit TextRing(std::size_t blockBytes);
  TextRing(const TextRing&) = delete;
  TextRing& operator=(const TextRing&) = delete;
  ~TextRing();

  // Stops reading the decoder before, if any, and reads `decoder`, started
  // on its input, from now on: on a thread of its own when `threaded` and a
  // thread can be started, else on the caller's thread.
  void start(TextDecoder* decoder, bool threaded);

  // Whether the text is decoded on a thread of its own.
  bool threaded() const { return worker_.joinable(); }

  // Sets `data` and `size` to the next block of text (1 to blockBytes bytes)
  // and `consumed` to the decoder's bytes consumed after it, and returns
  // true; the block stays valid until the next call or stop(). Returns false
  // at the end of the text, whether the data ended or a fault stopped it,
  // setting `consumed` to the bytes consumed then, and from then on.
  bool next(const char** data, std::size_t* size, std::uint64_t* consumed);

  // Stops reading, also part way through: the thread, if any, has ended
  // when it returns.
  void stop();

 private:
  bool nextDecoded(const char** data, std::size_t* size,
                   std::uint64_t* consumed);
  bool nextInRing(const char** data, std::size_t* size,
                  std::uint64_t* consumed);
  void decodeLoop();
  unsigned char* block(unsigned slot) {
    return blocks_.get() + slot * blockBytes_;
  }

  const std::size_t blockBytes_;
  std::unique_ptr<unsigned char[]> blocks_;  // BLOCKS of them
  TextDecoder* decoder_ = nullptr;
  bool done_ = false;  // on the caller's thread: the decoder's data ended

  // Hand-over between the ring's thread and the caller: blocks [released_,
  // filled_) wait for the caller, slot n % BLOCKS holding block n.
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t filled_ = 0;
  std::uint64_t released_ = 0;
  bool holding_ = false;     // the caller holds block released_
  bool workerDone_ = false;  // no block follows those filled
  bool stopWorker_ = false;  // the caller stopped the reading
  std::size_t blockSize_[BLOCKS] = {};
  std::uint64_t blockEnd_[BLOCKS] = {};  // bytes consumed after it
  std::uint64_t finalConsumed_ = 0;      // bytes consumed at the end
};

}  // namespace gcwindow

#endif  // GCWINDOW_IO_TEXTRING_H_
