#include "io/PlainDecoder.h"

#include <algorithm>

namespace gcwindow {

void PlainDecoder::start(ReadBuffer* input) {
  input_ = input;
  fault_ = InputFault::kNone;
  detail_ = FaultDetail();
}

std::size_t PlainDecoder::next(unsigned char*, std::size_t capacity,
                               const unsigned char** text, bool* done) {
  if (input_->available() == 0 && !input_->fill()) {
    if (input_->readErrno() != 0) {
      fault_ = InputFault::kReadError;
      detail_.readErrno = input_->readErrno();
    }
    *done = true;
    return 0;
  }
  // The bytes stay where they are until the next fill, which comes only once
  // every one of them has been handed out.
  const std::size_t size = std::min(input_->available(), capacity);
  *text = input_->data();
  input_->consume(size);
  return size;
}

}  // namespace gcwindow
