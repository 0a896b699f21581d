// GzipDecoder inflates gzip data (every member: one-member files,
// concatenated .gz files and BGZF alike) from a ReadBuffer into text, with
// ISA-L's inflate: the TextDecoder of gzip input, and the decoder of the
// part of a BGZF file that BgzfDecoder reads on one thread. It runs on
// whichever thread calls it. Memory: the inflate state, made once and reused
// for every input.
#ifndef GCWINDOW_IO_GZIPDECODER_H_
#define GCWINDOW_IO_GZIPDECODER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "io/InputFault.h"
#include "io/ReadBuffer.h"
#include "io/TextDecoder.h"

struct inflate_state;
struct isal_gzip_header;

namespace gcwindow {

class GzipDecoder : public TextDecoder {
 public:
  // Throws std::bad_alloc when the inflate state can't be allocated.
  GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;
  ~GzipDecoder() override;

  // Starts on the data of `input`, whose unread bytes begin with the first
  // member. `input` must outlive the decoding.
  void start(ReadBuffer* input) override;

  // Starts on the data of `input` that follows a whole member: its unread
  // bytes start the next member, or there are none, or they are trailing
  // garbage, told exactly as after a member decoded here. The fault's offset
  // counts from the start of `input`.
  void resume(ReadBuffer* input);

  // Inflates up to `capacity` bytes of text into `out` and returns how many.
  // Sets `done` once the data has ended: after the last member, or at a
  // fault (see fault()); the text before a fault stays good.
  std::size_t decode(unsigned char* out, std::size_t capacity, bool* done);

  // decode() as a TextDecoder: the text goes into `room`.
  std::size_t next(unsigned char* room, std::size_t capacity,
                   const unsigned char** text, bool* done) override {
    *text = room;
    return decode(room, capacity, done);
  }

  InputFault fault() const override { return fault_; }
  const FaultDetail& faultDetail() const override { return detail_; }
  // The input's bytes the inflater has taken: those of the text handed out
  // and of what it holds towards the next.
  std::uint64_t bytesConsumed() const override { return input_->bytesUsed(); }

 private:
  bool startMember();
  void beginMember();
  bool checkFlags();
  bool fill();
  void setFault(InputFault fault);

  std::unique_ptr<inflate_state> inflater_;
  std::unique_ptr<isal_gzip_header> memberHeader_;
  ReadBuffer* input_ = nullptr;
  bool inMemberHeader_ = false;  // the member's header is not yet all read
  bool flagsChecked_ = false;    // its flags are known to be valid
  InputFault fault_ = InputFault::kNone;
  FaultDetail detail_;
};

}  // namespace gcwindow

#endif  // GCWINDOW_IO_GZIPDECODER_H_
