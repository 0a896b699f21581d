#include "io/InputShape.h"

#include <unistd.h>

#include <cerrno>

#include "io/InputFile.h"

namespace gcwindow {
namespace {

ssize_t readHead(int fd, unsigned char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, size, 0);
    if (got >= 0 || errno != EINTR) return got;
  }
}

}  // namespace

bool startSettlesText(const unsigned char* data, std::size_t size) {
  return size >= 5 && data[0] != '@' &&
         detectContent(data, size) == Content::kText;
}

InputProbe::InputProbe() : head_(new unsigned char[InputFile::READ_BYTES]) {}

InputShape InputProbe::probe(int fd, std::uint64_t size, BgzfDecoder& bgzf,
                             BgzfInflater& inflater) {
  InputShape shape;
  // The first read of a whole read: what it judges the content by.
  const ssize_t got = readHead(fd, head_.get(), InputFile::READ_BYTES);
  if (got <= 0) return shape;
  const std::size_t headBytes = static_cast<std::size_t>(got);
  shape.format.compression = detectCompression(head_.get(), headBytes);
  switch (shape.format.compression) {
    case Compression::kNone:
      shape.format.content = detectContent(head_.get(), headBytes);
      if (shape.format.content == Content::kTwoBit) {
        shape.access = ReadAccess::kTwoBitRanges;
      } else if (startSettlesText(head_.get(), headBytes)) {
        shape.access = ReadAccess::kTextRanges;
      }
      return shape;
    case Compression::kGzip: {
      if (!startsBgzf(head_.get(), headBytes)) {
        shape.access = ReadAccess::kGzipPieces;
        return shape;
      }
      // The content of gzip is judged by its first text: a first block
      // whose text settles it as text is read as the whole read would.
      const char* text = nullptr;
      const std::size_t textBytes =
          bgzf.peekFirstBlock(fd, size, inflater, &text);
      if (startSettlesText(reinterpret_cast<const unsigned char*>(text),
                           textBytes)) {
        shape.access = ReadAccess::kBgzfBlocks;
      }
      return shape;
    }
    default:
      return shape;
  }
}

}  // namespace gcwindow
