/*
 * Builds ByteSource values for a descriptor, a file range or memory, and reads them either in
 * order or at an offset. Reads in order advance offset_ for ranges and memory, but move the
 * descriptor's own offset for a descriptor. readAt touches neither and counts from begin_, so a
 * descriptor wrapped partway through a file is addressed from where it stood then.
 */
#include "io/ByteSource.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace gcwindow {

ByteSource ByteSource::ofDescriptor(int fd) {
  ByteSource source;
  source.kind_ = Kind::kDescriptor;
  source.fd_ = fd;
  source.size_ = UNKNOWN_SIZE;
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    source.size_ = info.st_size;
    // lseek's -1 on failure and a real 0 both give a begin_ of 0.
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    source.begin_ = at > 0 ? static_cast<std::uint64_t>(at) : 0;
  }
  return source;
}

ByteSource ByteSource::ofRange(int fd, std::uint64_t begin, std::uint64_t end) {
  ByteSource source;
  source.kind_ = Kind::kRange;
  source.fd_ = fd;
  source.begin_ = begin;
  source.offset_ = begin;
  // A reversed range reads as empty: begin 100 and end 50 give end_ 100 and size 0.
  source.end_ = std::max(begin, end);
  source.size_ = static_cast<std::int64_t>(source.end_ - begin);
  return source;
}

ByteSource ByteSource::ofMemory(const void* data, std::size_t size) {
  ByteSource source;
  source.memory_ = static_cast<const unsigned char*>(data);
  source.end_ = size;
  source.size_ = static_cast<std::int64_t>(size);
  return source;
}

ssize_t ByteSource::read(void* buffer, std::size_t capacity) {
  // Within ssize_t, and within what one system call moves.
  capacity = std::min<std::size_t>(capacity, 1u << 30);
  switch (kind_) {
    case Kind::kMemory: {
      const std::size_t n = std::min<std::uint64_t>(capacity, end_ - offset_);
      std::memcpy(buffer, memory_ + offset_, n);
      offset_ += n;
      return static_cast<ssize_t>(n);
    }
    case Kind::kDescriptor:
      for (;;) {
        const ssize_t got = ::read(fd_, buffer, capacity);
        // Only EINTR is retried; any other failure returns -1 with errno as read left it.
        if (got >= 0 || errno != EINTR) return got;
      }
    case Kind::kRange:
      break;
  }
  const std::size_t want = std::min<std::uint64_t>(capacity, end_ - offset_);
  // An exhausted range answers 0 without a system call.
  if (want == 0) return 0;
  for (;;) {
    const ssize_t got = ::pread(fd_, buffer, want, static_cast<off_t>(offset_));
    // offset_ moves only by bytes got, so a failed pread leaves the next read at the same place.
    if (got > 0) offset_ += static_cast<std::uint64_t>(got);
    if (got >= 0 || errno != EINTR) return got;
  }
}

ssize_t ByteSource::readAt(std::uint64_t offset, void* buffer,
                           std::size_t capacity) const {
  capacity = std::min<std::size_t>(capacity, 1u << 30);
  if (!randomAccess()) {
    errno = ESPIPE;
    return -1;
  }
  if (kind_ == Kind::kMemory) {
    if (offset >= end_) return 0;
    const std::size_t n = std::min<std::uint64_t>(capacity, end_ - offset);
    std::memcpy(buffer, memory_ + offset, n);
    return static_cast<ssize_t>(n);
  }
  // A range ends at its end; a regular file wherever pread finds its end,
  // which may have moved since its size was taken.
  std::uint64_t at = begin_ + offset;
  // The sum wrapped around 64 bits: begin_ near 2^64 plus a large offset comes out smaller than
  // offset.
  if (at < offset) return 0;  // past any file
  std::size_t want = capacity;
  if (kind_ == Kind::kRange) {
    if (at >= end_) return 0;
    want = std::min<std::uint64_t>(want, end_ - at);
  }
  // A read whose end would pass INT64_MAX cannot be expressed as an off_t and is answered as past
  // the end.
  if (at > static_cast<std::uint64_t>(INT64_MAX) - want) return 0;
  for (;;) {
    const ssize_t got = ::pread(fd_, buffer, want, static_cast<off_t>(at));
    if (got >= 0 || errno != EINTR) return got;
  }
}

}  // namespace gcwindow
