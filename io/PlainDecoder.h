// PlainDecoder is the decoder of uncompressed input: its text is the
// input's bytes, handed out in place, a read at a time, straight from the
// ReadBuffer that read them, so plain text is never copied on its way to the
// scan. Its one fault is a read the system refused.
//
// Memory: none of its own; one thread at a time.
#ifndef GCWINDOW_IO_PLAINDECODER_H_
#define GCWINDOW_IO_PLAINDECODER_H_

#include <cstddef>
#include <cstdint>

#include "io/TextDecoder.h"

namespace gcwindow {

class PlainDecoder : public TextDecoder {
 public:
  void start(ReadBuffer* input) override;
  // Hands out the read buffer's unread bytes (up to `capacity`), reading
  // more once they are all handed out; `room` is not used.
  std::size_t next(unsigned char* room, std::size_t capacity,
                   const unsigned char** text, bool* done) override;
  InputFault fault() const override { return fault_; }
  const FaultDetail& faultDetail() const override { return detail_; }
  std::uint64_t bytesConsumed() const override { return input_->bytesUsed(); }

 private:
  ReadBuffer* input_ = nullptr;
  InputFault fault_ = InputFault::kNone;
  FaultDetail detail_;
};

}  // namespace gcwindow

#endif  // GCWINDOW_IO_PLAINDECODER_H_
