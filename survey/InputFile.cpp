#include "survey/InputFile.h"

#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace gcwindow {
namespace {

// Enough leading bytes to tell every recognised format apart.
constexpr std::size_t MAGIC_BYTES = 10;

constexpr unsigned char GZIP_MAGIC[] = {0x1f, 0x8b};

bool startsWith(const unsigned char* data, std::size_t size,
                const unsigned char* magic, std::size_t magicSize) {
  return size >= magicSize && std::memcmp(data, magic, magicSize) == 0;
}

InputFormat formatOf(const unsigned char* data, std::size_t size) {
  static const unsigned char xz[] = {0xfd, '7', 'z', 'X', 'Z', 0x00};
  static const unsigned char zstd[] = {0x28, 0xb5, 0x2f, 0xfd};
  // bzip2: "BZh", the block size '1' to '9', then the magic of a first block
  // or of the end of an empty stream; the six bytes keep FASTA text that
  // happens to start with "BZh1" plain.
  static const unsigned char bzBlock[] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
  static const unsigned char bzEnd[] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
  if (startsWith(data, size, GZIP_MAGIC, sizeof GZIP_MAGIC)) {
    return InputFormat::kGzip;
  }
  if (startsWith(data, size, xz, sizeof xz)) return InputFormat::kXz;
  if (startsWith(data, size, zstd, sizeof zstd)) return InputFormat::kZstd;
  if (size >= 10 && std::memcmp(data, "BZh", 3) == 0 && data[3] >= '1' &&
      data[3] <= '9' &&
      (startsWith(data + 4, size - 4, bzBlock, sizeof bzBlock) ||
       startsWith(data + 4, size - 4, bzEnd, sizeof bzEnd))) {
    return InputFormat::kBzip2;
  }
  return InputFormat::kPlain;
}

const char* formatName(InputFormat format) {
  switch (format) {
    case InputFormat::kXz:
      return "xz";
    case InputFormat::kZstd:
      return "zstd";
    case InputFormat::kBzip2:
      return "bzip2";
    case InputFormat::kGzip:
      return "gzip";
    case InputFormat::kPlain:
      break;
  }
  return "plain";
}

InputFault faultOfInflate(int status) {
  return status == ISAL_INCORRECT_CHECKSUM ? InputFault::kBadChecksum
                                           : InputFault::kBadData;
}

}  // namespace

InputFile::InputFile(std::size_t readBytes, std::size_t textBlockBytes)
    : readBytes_(std::max<std::size_t>(readBytes, 1)),
      textBlockBytes_(std::max<std::size_t>(textBlockBytes, 1)),
      readBuf_(new unsigned char[std::max(readBytes_, MAGIC_BYTES)]),
      textBufs_(new unsigned char[TEXT_BLOCKS * textBlockBytes_]),
      inflater_(new inflate_state()),
      memberHeader_(new isal_gzip_header()) {
  isal_inflate_init(inflater_.get());
}

InputFile::~InputFile() { close(); }

void InputFile::setFault(InputFault fault, int readErrno) {
  fault_ = fault;
  const char* text = "";
  switch (fault) {
    case InputFault::kNone:
      break;
    case InputFault::kReadError:
      text = std::strerror(readErrno);
      break;
    case InputFault::kUnsupported:
      std::snprintf(faultText_, sizeof faultText_,
                    "it is %s-compressed, and only gzip compression is "
                    "supported",
                    formatName(format_));
      return;
    case InputFault::kTruncated:
      text = "truncated gzip data: the file ends inside a member";
      break;
    case InputFault::kBadChecksum:
      text =
          "corrupt gzip data: a member's CRC or length does not match "
          "its text";
      break;
    case InputFault::kBadData:
      text = "corrupt gzip data: invalid compressed data";
      break;
    case InputFault::kBadHeader:
      text = "corrupt gzip data: invalid member header";
      break;
    case InputFault::kTrailingGarbage:
      std::snprintf(
          faultText_, sizeof faultText_,
          "trailing garbage after the last gzip member, at offset "
          "%llu",
          static_cast<unsigned long long>(bytesRead_ - (readEnd_ - readPos_)));
      return;
  }
  std::snprintf(faultText_, sizeof faultText_, "%s", text);
}

bool InputFile::open(const char* path) {
  close();
  format_ = InputFormat::kPlain;
  fault_ = InputFault::kNone;
  faultText_[0] = '\0';
  fileSize_ = UNKNOWN_SIZE;
  bytesConsumed_ = 0;
  readPos_ = readEnd_ = 0;
  bytesRead_ = 0;
  fileEnded_ = false;
  filled_ = released_ = 0;
  holding_ = workerDone_ = stopWorker_ = false;

  fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat info;
  if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
    fileSize_ = info.st_size;
  }
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);

  while (readEnd_ - readPos_ < MAGIC_BYTES && readMore()) {
  }
  format_ = formatOf(readBuf_.get() + readPos_, readEnd_ - readPos_);
  if (format_ == InputFormat::kGzip) {
    beginMember();
    worker_ = std::thread(&InputFile::inflateLoop, this);
  } else if (format_ != InputFormat::kPlain && fault_ == InputFault::kNone) {
    setFault(InputFault::kUnsupported);
  }
  return true;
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

bool InputFile::readMore() {
  if (fileEnded_ || fault_ != InputFault::kNone) return false;
  if (readPos_ > 0) {
    std::memmove(readBuf_.get(), readBuf_.get() + readPos_,
                 readEnd_ - readPos_);
    readEnd_ -= readPos_;
    readPos_ = 0;
  }
  const std::size_t capacity = std::max(readBytes_, MAGIC_BYTES);
  const std::size_t room = std::min(readBytes_, capacity - readEnd_);
  for (;;) {
    const ssize_t got = ::read(fd_, readBuf_.get() + readEnd_, room);
    if (got > 0) {
      readEnd_ += static_cast<std::size_t>(got);
      bytesRead_ += static_cast<std::uint64_t>(got);
      return true;
    }
    if (got == 0) {
      fileEnded_ = true;
      return false;
    }
    if (errno != EINTR) {
      setFault(InputFault::kReadError, errno);
      return false;
    }
  }
}

bool InputFile::nextBlock(const char** data, std::size_t* size) {
  if (format_ == InputFormat::kGzip) return nextGzipBlock(data, size);
  if (format_ != InputFormat::kPlain) return false;
  return nextPlainBlock(data, size);
}

bool InputFile::nextPlainBlock(const char** data, std::size_t* size) {
  if (readPos_ == readEnd_ && !readMore()) return false;
  *data = reinterpret_cast<const char*>(readBuf_.get() + readPos_);
  *size = readEnd_ - readPos_;
  readPos_ = readEnd_;
  bytesConsumed_ = bytesRead_;
  return true;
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
    return false;
  }
  const unsigned slot = static_cast<unsigned>(released_ % TEXT_BLOCKS);
  *data =
      reinterpret_cast<const char*>(textBufs_.get() + slot * textBlockBytes_);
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
    const std::size_t size = fillTextBlock(
        textBufs_.get() + slot * textBlockBytes_, textBlockBytes_, &done);
    const std::uint64_t consumed = bytesRead_ - (readEnd_ - readPos_);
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

bool InputFile::startMember() {
  while (readEnd_ - readPos_ < sizeof GZIP_MAGIC && readMore()) {
  }
  if (fault_ != InputFault::kNone) return false;
  const std::size_t available = readEnd_ - readPos_;
  if (available == 0) return false;  // the last member ended the file
  // A lone first byte of the magic at the very end is a member cut short.
  if (!startsWith(readBuf_.get() + readPos_, available, GZIP_MAGIC,
                  std::min(available, sizeof GZIP_MAGIC))) {
    setFault(InputFault::kTrailingGarbage);
    return false;
  }
  beginMember();
  return true;
}

// The member's header is read apart, through a header record that lasts
// until the header is whole: inflating with the gzip wrapper would parse a
// header split across reads with a fresh record each time, and lose track of
// its optional fields (BGZF's extra field among them).
void InputFile::beginMember() {
  isal_inflate_reset(inflater_.get());
  isal_gzip_header_init(memberHeader_.get());
  inMemberHeader_ = true;
}

std::size_t InputFile::fillTextBlock(unsigned char* out, std::size_t capacity,
                                     bool* done) {
  inflate_state& inflater = *inflater_;
  inflater.next_out = out;
  inflater.avail_out = static_cast<std::uint32_t>(capacity);
  for (;;) {
    if (inflater.block_state == ISAL_BLOCK_FINISH && !startMember()) {
      *done = true;
      break;
    }
    inflater.next_in = readBuf_.get() + readPos_;
    inflater.avail_in = static_cast<std::uint32_t>(readEnd_ - readPos_);
    const std::uint32_t inBefore = inflater.avail_in;
    const std::uint32_t outBefore = inflater.avail_out;
    int status;
    if (inMemberHeader_) {
      status = isal_read_gzip_header(&inflater, memberHeader_.get());
      if (status == ISAL_DECOMP_OK) {
        inMemberHeader_ = false;
        // The deflate data follows, then the CRC and length to check.
        inflater.crc_flag = ISAL_GZIP_NO_HDR_VER;
      }
    } else {
      status = isal_inflate(&inflater);
    }
    readPos_ = static_cast<std::size_t>(inflater.next_in - readBuf_.get());
    if (status < 0) {
      setFault(inMemberHeader_ ? InputFault::kBadHeader
                               : faultOfInflate(status));
      *done = true;
      break;
    }
    if (inflater.block_state == ISAL_BLOCK_FINISH) continue;
    if (inflater.avail_out == 0) break;
    if (readPos_ < readEnd_) {
      // Input left and room for output, yet the member goes on: the
      // decompressor can't use this data.
      if (inflater.avail_in == inBefore && inflater.avail_out == outBefore) {
        setFault(InputFault::kBadData);
        *done = true;
        break;
      }
      continue;
    }
    if (readMore()) continue;
    if (fault_ != InputFault::kNone) {
      *done = true;
      break;
    }
    // The file has ended inside a member; what the decompressor still
    // holds comes out before the member is called truncated.
    if (inBefore == 0 && inflater.avail_out == outBefore) {
      setFault(InputFault::kTruncated);
      *done = true;
      break;
    }
  }
  return capacity - inflater.avail_out;
}

}  // namespace gcwindow
