/*
 * Tells an input's compression and content from its first bytes by comparing them against fixed
 * signatures in a set order, returning the first match. Anything unmatched is kNone or kText.
 * compressionName and contentName turn the two enums into the words used in messages.
 */
#include "io/Format.h"

#include <cstring>

namespace gcwindow {
namespace {

// False whenever fewer bytes are given than the magic holds, so a short input never matches and
// memcmp never reads past `size`.
bool startsWith(const unsigned char* data, std::size_t size,
                const unsigned char* magic, std::size_t magicSize) {
  return size >= magicSize && std::memcmp(data, magic, magicSize) == 0;
}

}  // namespace

Compression detectCompression(const unsigned char* data, std::size_t size) {
  static const unsigned char gzip[] = {0x1f, 0x8b};
  static const unsigned char xz[] = {0xfd, '7', 'z', 'X', 'Z', 0x00};
  static const unsigned char zstd[] = {0x28, 0xb5, 0x2f, 0xfd};
  // bzip2: "BZh", the block size '1' to '9', then the magic of a first block
  // or of the end of an empty stream; the six bytes keep FASTA text that
  // happens to start with "BZh1" plain.
  static const unsigned char bzBlock[] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
  static const unsigned char bzEnd[] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
  if (startsWith(data, size, gzip, sizeof gzip)) return Compression::kGzip;
  if (startsWith(data, size, xz, sizeof xz)) return Compression::kXz;
  if (startsWith(data, size, zstd, sizeof zstd)) return Compression::kZstd;
  // The ten bytes needed are "BZh" (3), the block-size digit (1) and one of the six-byte magics
  // (6), the whole of MAGIC_BYTES. Because `size` >= 10, `data + 4` and `size - 4` stay in range.
  if (size >= 10 && std::memcmp(data, "BZh", 3) == 0 && data[3] >= '1' &&
      data[3] <= '9' &&
      (startsWith(data + 4, size - 4, bzBlock, sizeof bzBlock) ||
       startsWith(data + 4, size - 4, bzEnd, sizeof bzEnd))) {
    return Compression::kBzip2;
  }
  return Compression::kNone;
}

Content detectContent(const unsigned char* data, std::size_t size) {
  static const unsigned char littleEndian[] = {0x43, 0x27, 0x41, 0x1a};
  static const unsigned char bigEndian[] = {0x1a, 0x41, 0x27, 0x43};
  if (startsWith(data, size, littleEndian, sizeof littleEndian) ||
      startsWith(data, size, bigEndian, sizeof bigEndian)) {
    return Content::kTwoBit;
  }
  if (size >= 4 && std::memcmp(data, "BAM\1", 4) == 0) return Content::kBam;
  if (size >= 5 && std::memcmp(data, "CRAM", 4) == 0 && data[4] >= 1 &&
      data[4] <= 4) {
    return Content::kCram;
  }
  if (size == 0 || data[0] != '@') return Content::kText;
  const void* const firstEnd = std::memchr(data, '\n', size);
  if (firstEnd == nullptr) return Content::kText;
  const auto* line2 = static_cast<const unsigned char*>(firstEnd) + 1;
  // This is zero when the first line end is the last byte given; memchr over zero bytes finds
  // nothing, so the result is kText.
  const std::size_t left = size - static_cast<std::size_t>(line2 - data);
  const void* const secondEnd = std::memchr(line2, '\n', left);
  if (secondEnd == nullptr) return Content::kText;
  const auto* line3 = static_cast<const unsigned char*>(secondEnd) + 1;
  if (line3 == data + size || *line3 != '+') return Content::kText;
  return Content::kFastq;
}

const char* compressionName(Compression compression) {
  switch (compression) {
    case Compression::kGzip:
      return "gzip";
    case Compression::kXz:
      return "xz";
    case Compression::kZstd:
      return "zstd";
    case Compression::kBzip2:
      return "bzip2";
    case Compression::kNone:
      // Both kNone and any value not listed fall through to the return after the switch.
      break;
  }
  return "plain";
}

const char* contentName(Content content) {
  switch (content) {
    case Content::kFastq:
      return "FASTQ";
    case Content::kBam:
      return "BAM";
    case Content::kCram:
      return "CRAM";
    case Content::kTwoBit:
      return "2bit";
    case Content::kText:
      // kText and any unlisted value reach the "text" return below.
      break;
  }
  return "text";
}

}  // namespace gcwindow
