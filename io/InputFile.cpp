#include "io/InputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

namespace gcwindow {

InputFile::InputFile(std::size_t readBytes, std::size_t textBlockBytes)
    : textBlockBytes_(std::max<std::size_t>(textBlockBytes, 1)),
      input_(readBytes),
      textBufs_(new unsigned char[TEXT_BLOCKS * textBlockBytes_]) {}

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
  fault_ = InputFault::kNone;
  faultText_[0] = '\0';
  bytesConsumed_ = 0;
  gzipDone_ = false;
  contentKnown_ = false;
  filled_ = released_ = 0;
  holding_ = workerDone_ = stopWorker_ = false;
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
  if (!isReadable(format_.compression)) {
    FaultDetail detail;
    detail.compression = format_.compression;
    setFault(InputFault::kUnsupported, detail);
    return;
  }
  if (format_.compression != Compression::kGzip) {
    // FASTQ is told by its third line: a first byte that may start one asks
    // for as much text as a read holds.
    if (input_.available() > 0 && input_.data()[0] == '@') {
      while (input_.available() < input_.capacity() && input_.fill()) {
      }
    }
    // A refused read shows at the first nextBlock, after the bytes before
    // it.
    if (input_.available() > 0) {
      acceptContent(reinterpret_cast<const char*>(input_.data()),
                    input_.available());
    }
    return;
  }
  gzip_.start(&input_);
  if (!threaded_) return;
  try {
    worker_ = std::thread(&InputFile::inflateLoop, this);
  } catch (const std::system_error&) {
    // No thread to be had: the caller's thread decompresses instead.
  } catch (const std::bad_alloc&) {
    // Nor memory for its state: likewise.
  }
}

void InputFile::close() {
  if (worker_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopWorker_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }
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
  // source, which compressed data does not allow.
  if (format_.content == Content::kTwoBit &&
      format_.compression == Compression::kNone) {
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
  if (fault_ != InputFault::kNone) return false;
  switch (format_.compression) {
    case Compression::kNone:
      if (format_.content == Content::kTwoBit) return false;
      return nextPlainBlock(data, size);
    case Compression::kGzip: {
      const bool got = worker_.joinable() ? nextGzipBlock(data, size)
                                          : nextInlineGzipBlock(data, size);
      return got && acceptContent(*data, *size);
    }
    default:
      return false;
  }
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

bool InputFile::nextPlainBlock(const char** data, std::size_t* size) {
  if (input_.available() == 0 && !input_.fill()) {
    if (input_.readErrno() != 0) {
      FaultDetail detail;
      detail.readErrno = input_.readErrno();
      setFault(InputFault::kReadError, detail);
    }
    return false;
  }
  *data = reinterpret_cast<const char*>(input_.data());
  *size = input_.available();
  input_.consume(*size);
  bytesConsumed_ = input_.bytesRead();
  return true;
}

bool InputFile::nextInlineGzipBlock(const char** data, std::size_t* size) {
  while (!gzipDone_) {
    const std::size_t got =
        gzip_.decode(textBlock(0), textBlockBytes_, &gzipDone_);
    bytesConsumed_ = input_.bytesUsed();
    if (got > 0) {
      *data = reinterpret_cast<const char*>(textBlock(0));
      *size = got;
      return true;
    }
  }
  if (gzip_.fault() != InputFault::kNone) {
    setFault(gzip_.fault(), gzip_.faultDetail());
  }
  return false;
}

bool InputFile::nextGzipBlock(const char** data, std::size_t* size) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The block handed out last is done with: its slot may be refilled.
  if (holding_) {
    ++released_;
    holding_ = false;
    changed_.notify_all();
  }
  changed_.wait(lock, [this] { return filled_ > released_ || workerDone_; });
  if (filled_ == released_) {
    bytesConsumed_ = finalConsumed_;
    // The thread has finished with the decoder: its fault is safe to read.
    if (gzip_.fault() != InputFault::kNone) {
      setFault(gzip_.fault(), gzip_.faultDetail());
    }
    return false;
  }
  const unsigned slot = static_cast<unsigned>(released_ % TEXT_BLOCKS);
  *data = reinterpret_cast<const char*>(textBlock(slot));
  *size = blockSize_[slot];
  bytesConsumed_ = blockEnd_[slot];
  holding_ = true;
  return true;
}

// The decompressing thread: fills block n into slot n % TEXT_BLOCKS once the
// caller has released block n - TEXT_BLOCKS, so a slot is never written while
// the caller reads it, and publishes each block under the mutex.
void InputFile::inflateLoop() {
  for (std::uint64_t n = 0;; ++n) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this, n] {
        return stopWorker_ || n - released_ < TEXT_BLOCKS;
      });
      if (stopWorker_) return;
    }
    const unsigned slot = static_cast<unsigned>(n % TEXT_BLOCKS);
    bool done = false;
    const std::size_t size =
        gzip_.decode(textBlock(slot), textBlockBytes_, &done);
    const std::uint64_t consumed = input_.bytesUsed();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      blockSize_[slot] = size;
      blockEnd_[slot] = consumed;
      if (size > 0) filled_ = n + 1;
      if (done) {
        workerDone_ = true;
        finalConsumed_ = consumed;
      }
    }
    changed_.notify_all();
    if (done) return;
  }
}

}  // namespace gcwindow
