// TextDecoder is what every decoder of an input's text does: it reads the
// input's bytes from a ReadBuffer and hands out the text they stand for,
// block by block, until the data ends or a fault stops it. Plain text passes
// through (PlainDecoder), gzip is inflated (GzipDecoder); io/TextDecoders
// says which compression each one reads. A decoder knows nothing of
// threads: it runs on whichever thread calls it, and TextRing decides which.
//
// Memory: whatever state a decoder needs is made at its construction and
// reused for every input. One thread at a time.
#ifndef GCWINDOW_IO_TEXTDECODER_H_
#define GCWINDOW_IO_TEXTDECODER_H_

#include <cstddef>
#include <cstdint>

#include "io/InputFault.h"
#include "io/ReadBuffer.h"

namespace gcwindow {

class TextDecoder {
 public:
  virtual ~TextDecoder() = default;

  // Starts on the data of `input`, whose unread bytes are the first of the
  // input. `input` must outlive the decoding.
  virtual void start(ReadBuffer* input) = 0;

  // Hands out the next block of text, 1 to `capacity` bytes (capacity 1 or
  // more), points `*text` at it and returns its size. A decoder that makes
  // text writes it into `room`, `capacity` bytes the caller lends; one whose
  // text is bytes it holds already (the read buffer's, for plain text)
  // points at those instead, so that they are never copied. Either way the
  // block stays valid until the next call. Sets `*done` once the data has
  // ended, after its last text or at a fault (see fault()), possibly with a
  // last block; returns 0 only then. The text before a fault stays good.
  virtual std::size_t next(unsigned char* room, std::size_t capacity,
                           const unsigned char** text, bool* done) = 0;

  // Why the data ended, once `done`: kNone when it was read to its end.
  virtual InputFault fault() const = 0;
  virtual const FaultDetail& faultDetail() const = 0;

  // Bytes of the input that the text handed out so far came from.
  virtual std::uint64_t bytesConsumed() const = 0;
};

}  // namespace gcwindow

#endif  // GCWINDOW_IO_TEXTDECODER_H_
