#include "io/GzipDecoder.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstring>

namespace gcwindow {
namespace {

constexpr unsigned char GZIP_MAGIC[] = {0x1f, 0x8b};
// A member header's FLG byte, and its bits that RFC 1952 reserves: a member
// with any of them set must be refused.
constexpr std::size_t GZIP_FLAGS_OFFSET = 3;
constexpr unsigned char GZIP_RESERVED_FLAGS = 0xe0;

InputFault faultOfInflate(int status) {
  return status == ISAL_INCORRECT_CHECKSUM ? InputFault::kBadChecksum
                                           : InputFault::kBadData;
}

}  // namespace

GzipDecoder::GzipDecoder()
    : inflater_(new inflate_state), memberHeader_(new isal_gzip_header()) {
  isal_inflate_init(inflater_.get());
}

GzipDecoder::~GzipDecoder() = default;

void GzipDecoder::start(ReadBuffer* input) {
  input_ = input;
  fault_ = InputFault::kNone;
  detail_ = FaultDetail();
  beginMember();
}

void GzipDecoder::resume(ReadBuffer* input) {
  start(input);
  // As if a member had just ended: decode() looks for the next one first.
  inflater_->block_state = ISAL_BLOCK_FINISH;
}

void GzipDecoder::setFault(InputFault fault) {
  fault_ = fault;
  if (fault == InputFault::kTrailingGarbage)
    detail_.offset = input_->bytesUsed();
}

// Reads more input; a refused read becomes the decoder's fault.
bool GzipDecoder::fill() {
  if (input_->fill()) return true;
  if (input_->readErrno() != 0) {
    detail_.readErrno = input_->readErrno();
    setFault(InputFault::kReadError);
  }
  return false;
}

bool GzipDecoder::startMember() {
  while (input_->available() < sizeof GZIP_MAGIC && fill()) {
  }
  if (fault_ != InputFault::kNone) return false;
  const std::size_t available = input_->available();
  if (available == 0) return false;  // the last member ended the data
  // A lone first byte of the magic at the very end is a member cut short.
  if (std::memcmp(input_->data(), GZIP_MAGIC,
                  std::min(available, sizeof GZIP_MAGIC)) != 0) {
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
void GzipDecoder::beginMember() {
  isal_inflate_reset(inflater_.get());
  isal_gzip_header_init(memberHeader_.get());
  inMemberHeader_ = true;
  flagsChecked_ = false;
}

// ISA-L's header reader ignores the reserved flags, so they are looked at
// here, before it consumes the header. Returns false after setting the fault
// when they are set or the read fails; a header too short to hold them is
// left to the reader, which finds it cut short.
bool GzipDecoder::checkFlags() {
  while (input_->available() <= GZIP_FLAGS_OFFSET && fill()) {
  }
  if (fault_ != InputFault::kNone) return false;
  if (input_->available() <= GZIP_FLAGS_OFFSET) return true;
  flagsChecked_ = true;
  if ((input_->data()[GZIP_FLAGS_OFFSET] & GZIP_RESERVED_FLAGS) != 0) {
    setFault(InputFault::kBadHeader);
    return false;
  }
  return true;
}

std::size_t GzipDecoder::decode(unsigned char* out, std::size_t capacity,
                                bool* done) {
  inflate_state& inflater = *inflater_;
  inflater.next_out = out;
  inflater.avail_out =
      static_cast<std::uint32_t>(std::min<std::size_t>(capacity, UINT32_MAX));
  const std::uint32_t outStart = inflater.avail_out;
  for (;;) {
    if (inflater.block_state == ISAL_BLOCK_FINISH && !startMember()) {
      *done = true;
      break;
    }
    if (inMemberHeader_ && !flagsChecked_ && !checkFlags()) {
      *done = true;
      break;
    }
    const unsigned char* const in = input_->data();
    inflater.next_in = const_cast<unsigned char*>(in);
    inflater.avail_in = static_cast<std::uint32_t>(input_->available());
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
    input_->consume(static_cast<std::size_t>(inflater.next_in - in));
    if (status < 0) {
      setFault(inMemberHeader_ ? InputFault::kBadHeader
                               : faultOfInflate(status));
      *done = true;
      break;
    }
    if (inflater.block_state == ISAL_BLOCK_FINISH) continue;
    if (inflater.avail_out == 0) break;
    if (input_->available() > 0) {
      // Input left and room for output, yet the member goes on: the
      // decompressor can't use this data.
      if (inflater.avail_in == inBefore && inflater.avail_out == outBefore) {
        setFault(InputFault::kBadData);
        *done = true;
        break;
      }
      continue;
    }
    if (fill()) continue;
    if (fault_ != InputFault::kNone) {
      *done = true;
      break;
    }
    // The data has ended inside a member; what the decompressor still
    // holds comes out before the member is called truncated.
    if (inBefore == 0 && inflater.avail_out == outBefore) {
      setFault(InputFault::kTruncated);
      *done = true;
      break;
    }
  }
  return outStart - inflater.avail_out;
}

}  // namespace gcwindow
