// ByteSource is where the bytes of one input come from: a file descriptor
// read from its current offset to its end, a byte range of a file read with
// pread (so that several readers can share one descriptor), or a buffer in
// memory. It hands out bytes and nothing else: what they are is for format
// detection to say, what they decode to for a decoder. Besides reading in
// order, ranges, memory and regular files can be read at any offset
// (readAt), for formats that need random access.
//
// A ByteSource never owns its descriptor or its buffer: whoever made them
// closes or frees them after the last read. A ByteSource is a small value;
// copies read independently only for ranges and memory (a descriptor read
// sequentially has one offset, shared by every copy). One thread at a time.
#ifndef GCWINDOW_IO_BYTESOURCE_H_
#define GCWINDOW_IO_BYTESOURCE_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace gcwindow {

// The path that names standard input on gcwindow's command line.
constexpr char STDIN_PATH[] = "-";

class ByteSource {
 public:
  // What size() gives when the size is not known (a pipe, a terminal).
  static constexpr std::int64_t UNKNOWN_SIZE = -1;

  // An empty source: its first read is its end.
  ByteSource() = default;

  // Reads `fd` sequentially from its current offset. Its size is that of the
  // file when `fd` is a regular file, else UNKNOWN_SIZE.
  static ByteSource ofDescriptor(int fd);

  // Reads bytes [begin, end) of the file `fd` with pread; the descriptor's
  // own offset is neither used nor moved.
  static ByteSource ofRange(int fd, std::uint64_t begin, std::uint64_t end);

  // Reads the `size` bytes at `data`, which must outlive every read.
  static ByteSource ofMemory(const void* data, std::size_t size);

  // Reads up to `capacity` bytes into `buffer`. Returns how many (1 or
  // more), 0 at the end of the source, or -1 with errno set when the system
  // refuses the read. Interrupted reads are retried.
  ssize_t read(void* buffer, std::size_t capacity);

  // Whether readAt works: true for ranges, memory and a descriptor of a
  // regular file; false for a pipe or a terminal.
  bool randomAccess() const {
    return kind_ != Kind::kDescriptor || size_ != UNKNOWN_SIZE;
  }

  // Reads up to `capacity` bytes at `offset` from the source's first byte
  // (the descriptor's offset when the source was made, for a descriptor)
  // into `buffer`, whatever has been read in order. Returns how many, 0 past
  // the end, or -1 with errno set (ESPIPE without random access). Neither
  // uses nor moves the offset of reads in order.
  ssize_t readAt(std::uint64_t offset, void* buffer,
                 std::size_t capacity) const;

  // The number of bytes the source holds, or UNKNOWN_SIZE.
  std::int64_t size() const { return size_; }

 private:
  enum class Kind { kMemory, kDescriptor, kRange };

  Kind kind_ = Kind::kMemory;
  int fd_ = -1;
  const unsigned char* memory_ = nullptr;
  std::uint64_t begin_ = 0;   // first byte of a range or of a descriptor
  std::uint64_t offset_ = 0;  // next byte of a range or of memory
  std::uint64_t end_ = 0;     // end of a range or of memory
  std::int64_t size_ = 0;
};

}  // namespace gcwindow

#endif  // GCWINDOW_IO_BYTESOURCE_H_
