#include "io/BgzfDecoder.h"

#include <isa-l/igzip_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace gcwindow {
namespace {

// A member's header: the fixed ten bytes, the extra field's length, then the
// extra field with the "BC" subfield of the block size.
constexpr std::size_t FIXED_HEADER_BYTES = 12;
constexpr std::size_t TRAILER_BYTES = 8;  // CRC-32 and text length
constexpr std::size_t MAX_BLOCK_BYTES = 1 << 16;
// Compressed bytes a batch may hold, read from the claim point a piece at a
// time.
constexpr std::size_t BATCH_READ_BYTES =
    BgzfDecoder::BATCH_BLOCKS * MAX_BLOCK_BYTES;
constexpr std::size_t READ_PIECE_BYTES = 64 * 1024;
// A block's text may fill its 64 KiB exactly; the byte after it lets the
// inflater read the trailer before it runs out of room.
constexpr std::size_t BATCH_TEXT_BYTES =
    BgzfDecoder::BATCH_BLOCKS * BgzfDecoder::BLOCK_TEXT_BYTES + 1;

struct Header {
  enum Kind { kBlock, kNeedMore, kNotBgzf } kind;
  std::size_t bytes;      // kBlock: the block's size; kNeedMore: bytes to read
  std::size_t dataStart;  // kBlock: where its deflate data starts
};

// Reads the header of the BGZF block at `p`, of which `available` bytes are
// at hand.
Header readHeader(const unsigned char* p, std::size_t available) {
  static const unsigned char kStart[] = {0x1f, 0x8b, 0x08, 0x04};
  for (std::size_t i = 0; i < sizeof kStart && i < available; ++i) {
    if (p[i] != kStart[i]) return {Header::kNotBgzf, 0, 0};
  }
  if (available < FIXED_HEADER_BYTES) {
    return {Header::kNeedMore, FIXED_HEADER_BYTES, 0};
  }
  const std::size_t extraBytes = p[10] | (p[11] << 8);
  const std::size_t dataStart = FIXED_HEADER_BYTES + extraBytes;
  if (dataStart + TRAILER_BYTES > MAX_BLOCK_BYTES) {
    return {Header::kNotBgzf, 0, 0};
  }
  if (available < dataStart) return {Header::kNeedMore, dataStart, 0};
  for (std::size_t at = FIXED_HEADER_BYTES; at + 4 <= dataStart;) {
    const std::size_t fieldBytes = p[at + 2] | (p[at + 3] << 8);
    if (p[at] == 'B' && p[at + 1] == 'C' && fieldBytes == 2 &&
        at + 6 <= dataStart) {
      const std::size_t blockBytes = (p[at + 4] | (p[at + 5] << 8)) + 1;
      if (blockBytes < dataStart + TRAILER_BYTES) break;
      return {Header::kBlock, blockBytes, dataStart};
    }
    at += 4 + fieldBytes;
  }
  return {Header::kNotBgzf, 0, 0};
}

// pread until `size` bytes, the end of the file or an error. Returns the
// bytes read, or -1 when the system refused a read before any.
ssize_t readAt(int fd, unsigned char* buffer, std::size_t size,
               std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, buffer + done, size - done,
                                static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

bool startsBgzf(const unsigned char* data, std::size_t size) {
  return readHeader(data, size).kind == Header::kBlock;
}

BgzfInflater::BgzfInflater() : state_(new inflate_state()) {
  isal_inflate_init(state_.get());
}

BgzfInflater::~BgzfInflater() = default;

// One batch: whole blocks from `begin`, their compressed bytes in `in` and,
// once inflated, their text in `text`.
struct BgzfDecoder::Slot {
  unsigned char* in = nullptr;
  unsigned char* text = nullptr;
  std::size_t blocks = 0;
  std::size_t blockStart[BATCH_BLOCKS] = {};  // in `in`
  std::size_t blockBytes[BATCH_BLOCKS] = {};
  std::size_t dataStart[BATCH_BLOCKS] = {};  // from the block's start
  std::uint64_t begin = 0;                   // file offset of `in`
  std::uint64_t end = 0;     // file offset after the blocks it hands out
  bool stops = false;        // the parallel part ends after this batch...
  std::uint64_t stopAt = 0;  // ...and the sequential part starts here
  std::size_t textBytes = 0;
  bool ready = false;  // inflated, waiting for the reader
};

BgzfDecoder::BgzfDecoder(unsigned slots)
    : slotCount_(std::max(slots, 2u)),
      slots_(new Slot[slotCount_]),
      buffers_(new unsigned char[slotCount_ *
                                 (BATCH_READ_BYTES + BATCH_TEXT_BYTES)]),
      tail_(READ_PIECE_BYTES * 4) {
  for (unsigned s = 0; s < slotCount_; ++s) {
    slots_[s].in = buffers_.get() + s * (BATCH_READ_BYTES + BATCH_TEXT_BYTES);
    slots_[s].text = slots_[s].in + BATCH_READ_BYTES;
  }
}

BgzfDecoder::~BgzfDecoder() = default;

void BgzfDecoder::start(int fd, std::uint64_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  fd_ = fd;
  size_ = size;
  fault_ = InputFault::kNone;
  detail_ = FaultDetail();
  bytesConsumed_.store(0);
  frontier_ = 0;
  claimed_ = read_ = 0;
  stopBatch_ = NO_BATCH;
  inflating_ = 0;
  claiming_ = reading_ = false;
  for (unsigned s = 0; s < slotCount_; ++s) slots_[s].ready = false;
  claimsOver_.store(false);
}

bool BgzfDecoder::canRead() const {
  return !reading_ && read_ < claimed_ && slots_[read_ % slotCount_].ready &&
         (stopBatch_ == NO_BATCH || read_ <= stopBatch_);
}

bool BgzfDecoder::parallelPartOver() const {
  if (stopBatch_ != NO_BATCH) return read_ > stopBatch_;
  return claimsOver_.load() && !claiming_ && read_ == claimed_;
}

void BgzfDecoder::work(BgzfInflater& inflater, bool owner, const Sink& sink) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Reading first: it frees a slot.
    if (canRead()) {
      reading_ = true;
      Slot& slot = slots_[read_ % slotCount_];
      lock.unlock();
      bytesConsumed_.store(slot.end);
      if (slot.textBytes > 0) {
        sink(reinterpret_cast<const char*>(slot.text), slot.textBytes);
      }
      lock.lock();
      slot.ready = false;
      ++read_;
      reading_ = false;
      changed_.notify_all();
      continue;
    }
    if (parallelPartOver()) {
      if (!owner) return;
      // The slots are the owner's again once no one writes to them.
      if (inflating_ == 0 && !claiming_) break;
    } else if (!claimsOver_.load() && !claiming_ &&
               claimed_ - read_ < slotCount_) {
      claim(lock, inflater);
      continue;
    } else if (!owner && claimsOver_.load()) {
      return;
    }
    changed_.wait(lock);
  }
  lock.unlock();
  readSequentially(sink);
}

// Claims the next batch: reads whole blocks from the claim point, moves the
// claim point past them and inflates them. Called and returns with the lock
// held; holds it only to publish.
void BgzfDecoder::claim(std::unique_lock<std::mutex>& lock,
                        BgzfInflater& inflater) {
  claiming_ = true;
  const std::uint64_t batch = claimed_;
  Slot& slot = slots_[batch % slotCount_];
  lock.unlock();

  slot.blocks = 0;
  slot.stops = false;
  slot.begin = frontier_;
  std::size_t have = 0;  // bytes of slot.in read
  // Reads until `want` bytes are at hand; false when the file ends first or
  // a read is refused.
  const auto readUpTo = [&](std::size_t want) {
    while (have < want) {
      const std::uint64_t left = size_ - (frontier_ + have);
      if (left == 0) return false;
      const std::size_t piece = std::min<std::uint64_t>(
          std::min(BATCH_READ_BYTES - have,
                   std::max(want - have, READ_PIECE_BYTES)),
          left);
      const ssize_t got = readAt(fd_, slot.in + have, piece, frontier_ + have);
      if (got <= 0) return false;
      have += static_cast<std::size_t>(got);
    }
    return true;
  };
  std::size_t pos = 0;
  bool fileEnded = false;
  while (slot.blocks < BATCH_BLOCKS) {
    if (frontier_ + pos == size_) {
      fileEnded = true;
      break;
    }
    Header header = readHeader(slot.in + pos, have - pos);
    while (header.kind == Header::kNeedMore && readUpTo(pos + header.bytes)) {
      header = readHeader(slot.in + pos, have - pos);
    }
    if (header.kind != Header::kBlock || !readUpTo(pos + header.bytes)) {
      // Not a whole BGZF block: the sequential part starts here.
      slot.stops = true;
      slot.stopAt = frontier_ + pos;
      break;
    }
    slot.blockStart[slot.blocks] = pos;
    slot.blockBytes[slot.blocks] = header.bytes;
    slot.dataStart[slot.blocks] = header.dataStart;
    ++slot.blocks;
    pos += header.bytes;
  }
  frontier_ += pos;
  slot.end = frontier_;

  lock.lock();
  claiming_ = false;
  claimed_ = batch + 1;
  if (fileEnded || slot.stops) claimsOver_.store(true);
  if (slot.stops) stopBatch_ = std::min(stopBatch_, batch);
  ++inflating_;
  changed_.notify_all();
  lock.unlock();

  inflate(slot, inflater);

  lock.lock();
  --inflating_;
  slot.ready = true;
  if (slot.stops) {
    claimsOver_.store(true);
    stopBatch_ = std::min(stopBatch_, batch);
  }
  changed_.notify_all();
}

// Inflates the block of `blockBytes` at `block`, whose deflate data starts
// at `dataStart`, into `out` (room for BLOCK_TEXT_BYTES + 1). Returns the
// size of its text, or -1 when the block is not sound: data that does not
// inflate, a CRC or length that does not match, more text than a block
// holds, bytes left after its end.
static long inflateBlock(inflate_state& state, const unsigned char* block,
                         std::size_t blockBytes, std::size_t dataStart,
                         unsigned char* out) {
  isal_inflate_reset(&state);
  // Raw deflate data, then the CRC-32 and length to check.
  state.crc_flag = ISAL_GZIP_NO_HDR_VER;
  state.next_in = const_cast<unsigned char*>(block + dataStart);
  state.avail_in = static_cast<std::uint32_t>(blockBytes - dataStart);
  state.next_out = out;
  state.avail_out =
      static_cast<std::uint32_t>(BgzfDecoder::BLOCK_TEXT_BYTES + 1);
  const int status = isal_inflate(&state);
  if (status != ISAL_DECOMP_OK || state.block_state != ISAL_BLOCK_FINISH ||
      state.avail_in != 0) {
    return -1;
  }
  return static_cast<long>(BgzfDecoder::BLOCK_TEXT_BYTES + 1 - state.avail_out);
}

// Inflates the blocks of `slot` into its text. A block that is not sound
// ends the batch, and the parallel part, before it.
void BgzfDecoder::inflate(Slot& slot, BgzfInflater& inflater) {
  std::size_t textBytes = 0;
  for (std::size_t b = 0; b < slot.blocks; ++b) {
    const long got = inflateBlock(
        *inflater.state_, slot.in + slot.blockStart[b], slot.blockBytes[b],
        slot.dataStart[b], slot.text + textBytes);
    if (got < 0) {
      slot.stops = true;
      slot.stopAt = slot.begin + slot.blockStart[b];
      slot.end = slot.stopAt;
      slot.blocks = b;
      break;
    }
    textBytes += static_cast<std::size_t>(got);
  }
  slot.textBytes = textBytes;
}

std::size_t BgzfDecoder::peekFirstBlock(int fd, std::uint64_t size,
                                        BgzfInflater& inflater,
                                        const char** text) {
  *text = nullptr;
  Slot& slot = slots_[0];
  const ssize_t got =
      readAt(fd, slot.in, std::min<std::uint64_t>(MAX_BLOCK_BYTES, size), 0);
  if (got <= 0) return 0;
  const Header header = readHeader(slot.in, static_cast<std::size_t>(got));
  if (header.kind != Header::kBlock ||
      header.bytes > static_cast<std::size_t>(got)) {
    return 0;
  }
  const long textBytes = inflateBlock(*inflater.state_, slot.in, header.bytes,
                                      header.dataStart, slot.text);
  if (textBytes <= 0) return 0;
  *text = reinterpret_cast<const char*>(slot.text);
  return static_cast<std::size_t>(textBytes);
}

// The rest of the file after the parallel part, on the owner's thread, as a
// read from the start would decode it.
void BgzfDecoder::readSequentially(const Sink& sink) {
  if (stopBatch_ == NO_BATCH) {
    bytesConsumed_.store(size_);
    return;
  }
  const std::uint64_t from = slots_[stopBatch_ % slotCount_].stopAt;
  tail_.reset(ByteSource::ofRange(fd_, from, size_));
  gzip_.resume(&tail_);
  // No batch is in the ring any more: a slot's text holds the blocks.
  unsigned char* const text = slots_[0].text;
  for (bool done = false; !done;) {
    const std::size_t got = gzip_.decode(text, BATCH_TEXT_BYTES, &done);
    bytesConsumed_.store(from + tail_.bytesUsed());
    if (got > 0) sink(reinterpret_cast<const char*>(text), got);
  }
  fault_ = gzip_.fault();
  detail_ = gzip_.faultDetail();
  // The decoder counts from where it started.
  if (fault_ == InputFault::kTrailingGarbage) detail_.offset += from;
}

}  // namespace gcwindow
