/*
 * Keeps the unread bytes between pos_ and end_ of one buffer. fill() moves them to the front and
 * appends one read after them, and consume() advances pos_. reset() or lend() empties it.
 */
#include "io/ReadBuffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/Format.h"

namespace gcwindow {

// The buffer holds at least MAGIC_BYTES, so detection can see them however
// small the reads.
ReadBuffer::ReadBuffer(std::size_t readBytes)
    : readBytes_(std::max<std::size_t>(readBytes, 1)),
      capacity_(std::max(readBytes_, MAGIC_BYTES)),
      buf_(new unsigned char[capacity_]) {}

void ReadBuffer::reset(ByteSource source) {
  source_ = source;
  pos_ = end_ = 0;
  bytesRead_ = 0;
  ended_ = false;
  readErrno_ = 0;
}

unsigned char* ReadBuffer::lend() {
  pos_ = end_ = 0;
  ended_ = true;
  return buf_.get();
}

bool ReadBuffer::fill() {
  if (ended_) return false;
  if (pos_ > 0) {
    std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  // A read never asks for more than readBytes_ or the space left: with room for 2 bytes after the
  // unread ones and readBytes_ 4, it asks for 2.
  const std::size_t room = std::min(readBytes_, capacity_ - end_);
  const ssize_t got = source_.read(buf_.get() + end_, room);
  if (got > 0) {
    end_ += static_cast<std::size_t>(got);
    bytesRead_ += static_cast<std::uint64_t>(got);
    return true;
  }
  ended_ = true;
  // A failed read whose errno is 0 is stored as EIO, so readErrno() is nonzero after any refused
  // read.
  if (got < 0) readErrno_ = errno != 0 ? errno : EIO;
  return false;
}

}  // namespace gcwindow
