// ReadBuffer reads a ByteSource in blocks into one buffer, for the format
// detection that peeks at the first bytes and the decoder that consumes the
// rest. Made once and reused for every input; one thread at a time.
#ifndef GCWINDOW_IO_READBUFFER_H_
#define GCWINDOW_IO_READBUFFER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "io/ByteSource.h"

namespace gcwindow {

class ReadBuffer {
 public:
  // Reads `readBytes` (1 or more) at a time. Throws std::bad_alloc when the
  // buffer can't be allocated.
  explicit ReadBuffer(std::size_t readBytes);
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;

  // Forgets what it held and reads `source` from now on.
  void reset(ByteSource source);

  // Moves the unread bytes to the front and reads up to readBytes more
  // after them. Returns true when it read some; false at the end of the
  // source or on a read error (see readErrno), and from then on.
  bool fill();

  // The unread bytes.
  const unsigned char* data() const { return buf_.get() + pos_; }
  std::size_t available() const { return end_ - pos_; }

  // The most bytes it can hold unread; fill() reads nothing more once
  // available() reaches it.
  std::size_t capacity() const { return capacity_; }

  // Hands out the buffer (capacity() bytes) for another use, once the rest
  // of the source is read some other way: it holds nothing from now on,
  // and fill() reads nothing more, until the next reset().
  unsigned char* lend();

  // Marks the first `n` unread bytes as used.
  void consume(std::size_t n) { pos_ += n; }

  // Bytes read from the source so far, and of them those used.
  std::uint64_t bytesRead() const { return bytesRead_; }
  std::uint64_t bytesUsed() const { return bytesRead_ - available(); }

  // The errno of the read the system refused, or 0.
  int readErrno() const { return readErrno_; }

  const ByteSource& source() const { return source_; }

 private:
  const std::size_t readBytes_;
  const std::size_t capacity_;
  std::unique_ptr<unsigned char[]> buf_;
  ByteSource source_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint64_t bytesRead_ = 0;
  bool ended_ = false;
  int readErrno_ = 0;
};

}  // namespace gcwindow

#endif  // GCWINDOW_IO_READBUFFER_H_
