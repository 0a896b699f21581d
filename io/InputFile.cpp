#include "io/InputFile.h"

#include <fcntl.h>
#include <unistd.h>

namespace gcwindow {

InputFile::InputFile(std::size_t readBytes, std::size_t textBlockBytes)
    : input_(readBytes), text_(textBlockBytes) {}

InputFile::~InputFile() { close(); }

void InputFile::setFault(InputFault fault, const FaultDetail& detail) {
  fault_ = fault;
  describeFault(fault, detail, faultText_, sizeof faultText_);
}

bool InputFile::open(const char* path) {
  close();
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  open(ByteSource::ofDescriptor(fd));
  fd_ = fd;
  return true;
}

void InputFile::open(ByteSource source) {
  close();
  format_ = Format();
  decoding_ = nullptr;
  decoder_ = nullptr;
  fault_ = InputFault::kNone;
  faultText_[0] = '\0';
  bytesConsumed_ = 0;
  contentKnown_ = false;
  input_.reset(source);

  while (input_.available() < MAGIC_BYTES && input_.fill()) {
  }
  if (input_.readErrno() != 0) {
    FaultDetail detail;
    detail.readErrno = input_.readErrno();
    setFault(InputFault::kReadError, detail);
    return;
  }
  format_.compression = detectCompression(input_.data(), input_.available());
  decoding_ = textDecodingOf(format_.compression);
  if (decoding_ == nullptr) {
    FaultDetail detail;
    detail.compression = format_.compression;
    setFault(InputFault::kUnsupported, detail);
    return;
  }
  if (decoding_->inPlace) {
    // FASTQ is told by its third line: a first byte that may start one asks
    // for as much text as a read holds.
    if (input_.available() > 0 && input_.data()[0] == '@') {
      while (input_.available() < input_.capacity() && input_.fill()) {
      }
    }
    // The read bytes are the text's start: a content that is not read as
    // text (2bit, or a refused one) is known before any block is handed out.
    if (input_.available() > 0 &&
        !acceptContent(reinterpret_cast<const char*>(input_.data()),
                       input_.available())) {
      return;
    }
  }
  decoder_ = decoders_.of(format_.compression);
  decoder_->start(&input_);
  text_.start(decoder_, threaded_ && !decoding_->inPlace);
}

void InputFile::close() {
  text_.stop();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Looks at the start of the text once; returns false after setting the
// fault when it holds a content that is not read.
bool InputFile::acceptContent(const char* data, std::size_t size) {
  if (contentKnown_) return true;
  contentKnown_ = true;
  format_.content =
      detectContent(reinterpret_cast<const unsigned char*>(data), size);
  if (format_.content == Content::kText) return true;
  // 2bit has no text to hand out: its records are read by offset from the
  // source, which only a text that is the source's own bytes allows.
  if (format_.content == Content::kTwoBit && decoding_->inPlace) {
    if (!twoBit_.start(input_.source())) {
      setFault(twoBit_.fault(), twoBit_.faultDetail());
    } else {
      // Its bases pass through the read buffer, idle from now on.
      twoBit_.lendBasesBuffer(input_.lend(), input_.capacity());
    }
    return false;
  }
  FaultDetail detail;
  detail.content = format_.content;
  detail.compression = format_.compression;
  setFault(InputFault::kUnsupported, detail);
  return false;
}

bool InputFile::nextBlock(const char** data, std::size_t* size) {
  if (fault_ != InputFault::kNone || decoder_ == nullptr) return false;
  if (!text_.next(data, size, &bytesConsumed_)) {
    // The decoder is done with: its fault is safe to read, whichever thread
    // ran it.
    if (decoder_->fault() != InputFault::kNone) {
      setFault(decoder_->fault(), decoder_->faultDetail());
    }
    return false;
  }
  return acceptContent(*data, *size);
}

bool InputFile::nextRecord() {
  if (fault_ != InputFault::kNone || format_.content != Content::kTwoBit) {
    return false;
  }
  const bool got = twoBit_.nextRecord();
  bytesConsumed_ = twoBit_.bytesUsed();
  if (twoBit_.fault() != InputFault::kNone) {
    setFault(twoBit_.fault(), twoBit_.faultDetail());
  }
  return got;
}

bool InputFile::nextBits(const std::uint64_t** gc, const std::uint64_t** bad,
                         std::uint64_t* positions) {
  if (fault_ != InputFault::kNone || format_.content != Content::kTwoBit) {
    return false;
  }
  const bool got = twoBit_.nextBits(gc, bad, positions);
  bytesConsumed_ = twoBit_.bytesUsed();
  if (twoBit_.fault() != InputFault::kNone) {
    setFault(twoBit_.fault(), twoBit_.faultDetail());
  }
  return got;
}

}  // namespace gcwindow
