#include "io/TwoBitDecoder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/TwoBitConvert.h"

namespace gcwindow {
namespace {

constexpr std::uint32_t SIGNATURE = 0x1A412743;
constexpr std::size_t HEADER_BYTES = 16;
constexpr std::size_t PACKED_BYTES = TwoBitDecoder::BLOCK_POSITIONS / 4;
// Bases of a block start anywhere in a byte when limitBases cuts a record:
// one byte more, and the conversion's reading up to 16 bytes past the last.
constexpr std::size_t BIT_WORDS = (PACKED_BYTES + 1 + 16) / 16;

// Sets bits [from, to) of `words`.
void setBits(std::uint64_t* words, std::uint64_t from, std::uint64_t to) {
  while (from < to) {
    const unsigned off = from & 63;
    const std::uint64_t n = std::min<std::uint64_t>(64 - off, to - from);
    const std::uint64_t run = n == 64 ? ~0ULL : ((1ULL << n) - 1) << off;
    words[from >> 6] |= run;
    from += n;
  }
}

// Clears bits [from, to) of `words`.
void clearBits(std::uint64_t* words, std::uint64_t from, std::uint64_t to) {
  while (from < to) {
    const unsigned off = from & 63;
    const std::uint64_t n = std::min<std::uint64_t>(64 - off, to - from);
    const std::uint64_t run = n == 64 ? ~0ULL : ((1ULL << n) - 1) << off;
    words[from >> 6] &= ~run;
    from += n;
  }
}

// Moves every bit of `words` down by `shift` (1 to 63) across word borders.
void shiftDown(std::uint64_t* words, std::size_t count, unsigned shift) {
  for (std::size_t w = 0; w + 1 < count; ++w) {
    words[w] = (words[w] >> shift) | (words[w + 1] << (64 - shift));
  }
  if (count > 0) words[count - 1] >>= shift;
}

}  // namespace

TwoBitDecoder::TwoBitDecoder()
    : nLists_(new unsigned char[8 * N_BLOCKS_PER_READ]),
      gc_(new std::uint64_t[BIT_WORDS]),
      bad_(new std::uint64_t[BIT_WORDS]()),
      convert_(fastestTwoBitConverter().convert) {}

std::uint32_t TwoBitDecoder::number32(const unsigned char* p) const {
  std::uint32_t x;
  std::memcpy(&x, p, 4);
  return swapped_ ? __builtin_bswap32(x) : x;
}

std::uint64_t TwoBitDecoder::number64(const unsigned char* p) const {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  return swapped_ ? __builtin_bswap64(x) : x;
}

bool TwoBitDecoder::setFault(InputFault fault, TwoBitPart part) {
  fault_ = fault;
  detail_.part = part;
  return false;
}

bool TwoBitDecoder::readFully(std::uint64_t offset, void* buffer,
                              std::size_t size, TwoBitPart part) {
  unsigned char* to = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ssize_t got = source_.readAt(offset, to, size);
    if (got < 0) {
      detail_.readErrno = errno;
      return setFault(InputFault::kReadError, part);
    }
    // The file ended sooner than its size said: it shrank while read.
    if (got == 0) return setFault(InputFault::kTwoBitTruncated, part);
    offset += static_cast<std::uint64_t>(got);
    to += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool TwoBitDecoder::start(ByteSource source, bool walkIndex) {
  source_ = source;
  fault_ = InputFault::kNone;
  detail_ = FaultDetail();
  bytesUsed_ = 0;
  recordCount_ = 0;
  index_.held = 0;
  near_.held = 0;
  bases_.held = 0;
  bases_.bytes = bases_.owned.get();
  bases_.capacity = BASES_READ_BYTES;
  next_ = place_ = Place();
  dnaSize_ = nCount_ = pos_ = end_ = 0;
  nHeld_ = 0;
  if (!source.randomAccess()) {
    return setFault(InputFault::kNeedsRandomAccess, TwoBitPart::kHeader);
  }
  fileSize_ = static_cast<std::uint64_t>(source.size());
  unsigned char header[HEADER_BYTES];
  if (fileSize_ < HEADER_BYTES) {
    return setFault(InputFault::kTwoBitTruncated, TwoBitPart::kHeader);
  }
  if (!readFully(0, header, HEADER_BYTES, TwoBitPart::kHeader)) return false;
  std::uint32_t signature;
  std::memcpy(&signature, header, 4);
  swapped_ = signature != SIGNATURE;
  const std::uint32_t version = number32(header + 4);
  if (version > 1) {
    detail_.version = version;
    return setFault(InputFault::kTwoBitVersion, TwoBitPart::kHeader);
  }
  if (number32(header + 12) != 0) {
    return setFault(InputFault::kTwoBitReserved, TwoBitPart::kHeader);
  }
  offsetBytes_ = version == 0 ? 4 : 8;
  recordCount_ = number32(header + 8);
  // Each entry takes its name's length byte and its offset at least; the
  // entries are walked once, so that a cut index is found before any
  // record is read.
  if (recordCount_ * (1 + offsetBytes_) > fileSize_ - HEADER_BYTES) {
    return setFault(InputFault::kTwoBitTruncated, TwoBitPart::kIndex);
  }
  std::uint64_t at = HEADER_BYTES;
  for (std::uint64_t i = 0; walkIndex && i < recordCount_; ++i) {
    const unsigned char* entry = indexBytes(at, 1);
    if (entry != nullptr) entry = indexBytes(at, 1 + entry[0] + offsetBytes_);
    if (entry == nullptr) {
      if (fault_ != InputFault::kNone) return false;
      return setFault(InputFault::kTwoBitTruncated, TwoBitPart::kIndex);
    }
    at += 1 + entry[0] + offsetBytes_;
  }
  return true;
}

void TwoBitDecoder::lendBasesBuffer(unsigned char* bytes, std::size_t size) {
  if (size <= PACKED_BYTES + 32) return;
  bases_.bytes = bytes;
  bases_.capacity = size - 16;
  bases_.held = 0;
}

void TwoBitDecoder::seek(Place place) {
  next_ = place;
  dnaSize_ = pos_ = end_ = 0;
}

// The `size` bytes at `offset`, from `window`, which is refilled from
// `offset` when they are not all in it. The refill reads twice what the
// last one asked for when they lie within the window's capacity of its
// bytes (the file read on, past what another window reads, or a step
// back), and FIRST_WINDOW_READ after a longer jump: at least `size`, at most
// the window's capacity, never past the end of the file (or less where the
// source refuses a read past the bytes asked for). Null when the file's
// size leaves no room for them, or, with a fault set, when they can't be
// read.
const unsigned char* TwoBitDecoder::windowBytes(Window& window,
                                                std::uint64_t offset,
                                                std::size_t size,
                                                TwoBitPart part) {
  if (offset >= window.start && offset - window.start + size <= window.held) {
    return window.bytes + (offset - window.start);
  }
  // Near: from a window's size before its bytes to a window's size past
  // them (a record's block lists lie before its mask count, read first).
  const bool goesOn = window.held > 0 &&
                      offset + window.capacity >= window.start &&
                      offset < window.start + window.held + window.capacity;
  window.reach =
      std::min(window.capacity,
               std::max(goesOn ? 2 * window.reach : FIRST_WINDOW_READ, size));
  window.start = offset;
  window.held = 0;
  if (offset >= fileSize_ || fileSize_ - offset < size) return nullptr;
  const std::size_t want = static_cast<std::size_t>(
      std::min<std::uint64_t>(window.reach, fileSize_ - offset));
  while (window.held < want) {
    const ssize_t got = source_.readAt(
        offset + window.held, window.bytes + window.held, want - window.held);
    if (got < 0) {
      if (window.held >= size) break;
      detail_.readErrno = errno;
      window.held = 0;
      setFault(InputFault::kReadError, part);
      return nullptr;
    }
    // The file ended sooner than its size said: it shrank while read.
    if (got == 0) break;
    window.held += static_cast<std::size_t>(got);
  }
  if (window.held < size) {
    window.held = 0;
    setFault(InputFault::kTwoBitTruncated, part);
    return nullptr;
  }
  // What a conversion reads past the last byte held.
  std::memset(window.bytes + window.held, 0, 16);
  return window.bytes;
}

// A small read is served from near_: a record's header, its block lists
// and the next record's header mostly lie within one window of the file.
// Larger reads go straight to the source.
bool TwoBitDecoder::readNear(std::uint64_t offset, void* buffer,
                             std::size_t size, TwoBitPart part) {
  if (size >= NEAR_READ_BYTES / 4) return readFully(offset, buffer, size, part);
  const unsigned char* bytes = windowBytes(near_, offset, size, part);
  if (bytes == nullptr) {
    return fault_ != InputFault::kNone
               ? false
               : setFault(InputFault::kTwoBitTruncated, part);
  }
  std::memcpy(buffer, bytes, size);
  return true;
}

// Index entries are read through index_; null when the file ends first.
const unsigned char* TwoBitDecoder::indexBytes(std::uint64_t offset,
                                               std::size_t size) {
  return windowBytes(index_, offset, size, TwoBitPart::kIndex);
}

bool TwoBitDecoder::nextRecord() {
  if (fault_ != InputFault::kNone) return false;
  dnaSize_ = pos_ = end_ = 0;
  if (next_.record >= recordCount_) {
    bytesUsed_ = fileSize_;
    return false;
  }
  const unsigned char* entry = indexBytes(next_.indexOffset, 1);
  const std::size_t nameSize = entry == nullptr ? 0 : entry[0];
  const std::size_t entrySize = 1 + nameSize + offsetBytes_;
  if (entry != nullptr) entry = indexBytes(next_.indexOffset, entrySize);
  if (entry == nullptr) {
    if (fault_ != InputFault::kNone) return false;
    return setFault(InputFault::kTwoBitTruncated, TwoBitPart::kIndex);
  }
  place_ = next_;
  next_.indexOffset += entrySize;
  ++next_.record;
  detail_.record = place_.record + 1;
  detail_.recordNameSize = nameSize;
  std::memcpy(detail_.recordName, entry + 1, nameSize);
  const std::uint64_t offset = offsetBytes_ == 4
                                   ? number32(entry + 1 + nameSize)
                                   : number64(entry + 1 + nameSize);

  // The record: base count, N block count, N starts, N sizes, mask block
  // count, mask starts, mask sizes, a reserved word, the bases. Each part's
  // end is checked against the file's size before it is read; counts are
  // 32-bit, so no sum overflows.
  const TwoBitPart part = TwoBitPart::kRecord;
  if (offset >= fileSize_) {
    detail_.offset = offset;
    return setFault(InputFault::kTwoBitPastEnd, part);
  }
  unsigned char word[8];
  if (fileSize_ - offset < 8) {
    return setFault(InputFault::kTwoBitTruncated, part);
  }
  if (!readNear(offset, word, 8, part)) return false;
  const std::uint64_t dnaSize = number32(word);
  nCount_ = number32(word + 4);
  const std::uint64_t maskCountAt = offset + 8 + 8 * nCount_;
  if (maskCountAt + 4 > fileSize_) {
    return setFault(InputFault::kTwoBitTruncated, part);
  }
  if (!readNear(maskCountAt, word, 4, part)) return false;
  const std::uint64_t maskCount = number32(word);
  const std::uint64_t reservedAt = maskCountAt + 4 + 8 * maskCount;
  packedAt_ = reservedAt + 4;
  if (packedAt_ > fileSize_ || fileSize_ - packedAt_ < (dnaSize + 3) / 4) {
    return setFault(InputFault::kTwoBitTruncated, part);
  }
  if (!readNear(reservedAt, word, 4, part)) return false;
  if (number32(word) != 0) {
    return setFault(InputFault::kTwoBitReserved, part);
  }
  nStarts_ = offset + 8;
  nSizes_ = nStarts_ + 4 * nCount_;
  nHeld_ = 0;
  dnaSize_ = dnaSize;
  if (!checkNBlocks()) {
    dnaSize_ = 0;
    return false;
  }
  pos_ = 0;
  end_ = dnaSize_;
  nNext_ = 0;
  coveredUntil_ = 0;
  return true;
}

// N block `i` of the current record, through nLists_: N_BLOCKS_PER_READ
// starts and as many sizes at a time.
bool TwoBitDecoder::nBlock(std::uint64_t i, std::uint64_t* start,
                           std::uint64_t* size) {
  if (i < nHeldFirst_ || i - nHeldFirst_ >= nHeld_) {
    nHeldFirst_ = i;
    nHeld_ = std::min<std::uint64_t>(N_BLOCKS_PER_READ, nCount_ - i);
    unsigned char* const lists = nLists_.get();
    if (!readNear(nStarts_ + 4 * i, lists, 4 * nHeld_, TwoBitPart::kRecord) ||
        !readNear(nSizes_ + 4 * i, lists + 4 * N_BLOCKS_PER_READ, 4 * nHeld_,
                  TwoBitPart::kRecord)) {
      nHeld_ = 0;
      return false;
    }
  }
  const std::uint64_t k = i - nHeldFirst_;
  *start = number32(nLists_.get() + 4 * k);
  *size = number32(nLists_.get() + 4 * (N_BLOCKS_PER_READ + k));
  return true;
}

// N blocks are applied in one pass along the bases, so they must come in
// order of their starts (they may overlap); each must end by the record's
// end.
bool TwoBitDecoder::checkNBlocks() {
  std::uint64_t previous = 0;
  for (std::uint64_t i = 0; i < nCount_; ++i) {
    std::uint64_t start, size;
    if (!nBlock(i, &start, &size)) return false;
    if (start < previous) {
      return setFault(InputFault::kTwoBitNBlocksUnsorted, TwoBitPart::kRecord);
    }
    if (start + size > dnaSize_) {
      return setFault(InputFault::kTwoBitNBlockPastEnd, TwoBitPart::kRecord);
    }
    previous = start;
  }
  return true;
}

void TwoBitDecoder::limitBases(std::uint64_t from, std::uint64_t to) {
  end_ = std::min(to, dnaSize_);
  pos_ = std::min(from, end_);
  // Blocks that start before the first base handed out leave only their
  // reach past it.
  std::uint64_t start, size;
  while (nNext_ < nCount_ && nBlock(nNext_, &start, &size) && start < pos_) {
    coveredUntil_ = std::max(coveredUntil_, start + size);
    ++nNext_;
  }
}

// Marks bases [from, to) of the record, in the block that starts at base
// `begin`, as not bases.
void TwoBitDecoder::markNotBases(std::uint64_t begin, std::uint64_t from,
                                 std::uint64_t to) {
  if (from >= to) return;
  setBits(bad_.get(), from - begin, to - begin);
  clearBits(gc_.get(), from - begin, to - begin);
  const std::size_t first = static_cast<std::size_t>((from - begin) / 64);
  const std::size_t last = static_cast<std::size_t>((to - begin - 1) / 64);
  if (badFrom_ == badTo_) badFrom_ = first;
  badFrom_ = std::min(badFrom_, first);
  badTo_ = std::max(badTo_, last + 1);
}

bool TwoBitDecoder::nextBits(const std::uint64_t** gc,
                             const std::uint64_t** bad,
                             std::uint64_t* positions) {
  if (fault_ != InputFault::kNone || pos_ >= end_) return false;
  const std::uint64_t begin = pos_;
  const std::uint64_t stop =
      std::min<std::uint64_t>(end_, begin + BLOCK_POSITIONS);
  const std::uint64_t firstByte = begin / 4;
  const std::size_t bytes =
      static_cast<std::size_t>((stop + 3) / 4 - firstByte);
  // The conversion reads whole 16-byte pieces: the bytes past the last
  // one's, whatever they hold, make only bits past the block's end.
  const unsigned char* packed =
      windowBytes(bases_, packedAt_ + firstByte, bytes, TwoBitPart::kRecord);
  if (packed == nullptr) {
    return fault_ != InputFault::kNone
               ? false
               : setFault(InputFault::kTwoBitTruncated, TwoBitPart::kRecord);
  }
  const std::size_t padded = (bytes + 15) / 16 * 16;
  convert_(packed, padded, gc_.get());
  const std::size_t words = padded / 16;
  if (begin % 4 != 0) {
    shiftDown(gc_.get(), words, static_cast<unsigned>(begin % 4));
  }

  std::fill(bad_.get() + badFrom_, bad_.get() + badTo_, 0);
  badFrom_ = badTo_ = 0;
  markNotBases(begin, begin, std::min(coveredUntil_, stop));
  std::uint64_t start, size;
  while (nNext_ < nCount_) {
    if (!nBlock(nNext_, &start, &size)) return false;
    if (start >= stop) break;
    markNotBases(begin, std::max(start, begin), std::min(start + size, stop));
    coveredUntil_ = std::max(coveredUntil_, start + size);
    ++nNext_;
  }

  pos_ = stop;
  bytesUsed_ = std::max(bytesUsed_, packedAt_ + (stop + 3) / 4);
  *gc = gc_.get();
  *bad = bad_.get();
  *positions = stop - begin;
  return true;
}

}  // namespace gcwindow
