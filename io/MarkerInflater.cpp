/*
 * Inflates deflate data block by block from a chosen bit. A ring keeps the recent output so that
 * back-references can be copied, and each byte from before the start is written as a marker.
 * inflate drives the loop, readHeader builds each block's tables with buildTable, and emit records
 * every symbol and where the last marker fell. The loop stops at a span's end, at a block boundary
 * or on a fault, and keeps its state so that the next call goes on from there.
 */
#include "io/MarkerInflater.h"

#include <algorithm>
#include <cstring>

#include "io/DeflateBlocks.h"

namespace gcwindow {
namespace {

// Twice the window: a copy reaches back at most WINDOW_BYTES symbols, so every symbol it needs is
// still in the ring, found by the output count masked to 16 bits.
constexpr std::size_t RING_SYMBOLS = 1 << 16;
constexpr std::size_t RING_MASK = RING_SYMBOLS - 1;
// One entry for each pattern of DEFLATE_MAX_BITS stream bits, so any code is decoded in one
// lookup; buildTable fills only the first 2^longest entries.
constexpr std::size_t TABLE_ENTRIES = 1 << DEFLATE_MAX_BITS;
// A table entry: the symbol in the low 9 bits, its code's length above; 0
// where no code starts.
constexpr unsigned SYMBOL_BITS = 9;
constexpr unsigned SYMBOL_MASK = (1u << SYMBOL_BITS) - 1;

// Length symbols 257 to 285, indexed by symbol - 257, each with its shortest length and the extra
// bits added to it. For example, symbol 266 gives base 13 with one extra bit, so a length of 13 or
// 14.
constexpr std::uint16_t LENGTH_BASE[29] = {
    3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1,
                                           1, 1, 2, 2, 2, 2, 3, 3, 3, 3,
                                           4, 4, 4, 4, 5, 5, 5, 5, 0};
// The 30 distance codes have the same shape. Code 29's largest distance is 24577 + 8191 = 32768,
// the whole window.
constexpr std::uint16_t DIST_BASE[30] = {
    1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t DIST_EXTRA[30] = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                         4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                         9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

inline bool isTextByte(unsigned byte) {
  return (byte >= 0x20 && byte < 0x7f) || byte == '\n' || byte == '\t' ||
         byte == '\r';
}

// Fills the table for a prefix code already known to be valid: 2^longest
// entries; returns the longest length, 0 for an empty code.
unsigned buildTable(const std::uint8_t* lengths, unsigned count,
                    std::uint16_t* table) {
  unsigned perLength[DEFLATE_MAX_BITS + 1] = {};
  for (unsigned i = 0; i < count; ++i) ++perLength[lengths[i]];
  perLength[0] = 0;
  unsigned longest = 0;
  for (unsigned len = 1; len <= DEFLATE_MAX_BITS; ++len) {
    if (perLength[len] != 0) longest = len;
  }
  // An empty code returns 0 and leaves the table untouched; inflate checks distBits_ for 0 before
  // it uses the distance table.
  if (longest == 0) return 0;
  std::memset(table, 0, (std::size_t{1} << longest) * sizeof table[0]);
  unsigned next[DEFLATE_MAX_BITS + 1] = {};
  unsigned code = 0;
  // Canonical codes: the first code of each length follows on from the codes one bit shorter,
  // shifted left. Lengths 1, 2 and 2 for A, B and C give next[1] = 0 and next[2] = 2, so A is 0, B
  // is 10 and C is 11.
  for (unsigned len = 1; len <= DEFLATE_MAX_BITS; ++len) {
    code = (code + perLength[len - 1]) << 1;
    next[len] = code;
  }
  for (unsigned s = 0; s < count; ++s) {
    const unsigned len = lengths[s];
    if (len == 0) continue;
    unsigned c = next[len]++;
    // deflate packs a code's first bit into the lowest stream bit, so the code is reversed to
    // match the peeked bits: B's 10 becomes index 1, and C's 11 becomes index 3.
    unsigned reversed = 0;
    for (unsigned i = 0; i < len; ++i) {
      reversed = (reversed << 1) | (c & 1);
      c >>= 1;
    }
    const std::uint16_t entry =
        static_cast<std::uint16_t>(s | len << SYMBOL_BITS);
    // Fills every entry whose low `len` bits match, whatever the bits above them. With longest 2,
    // A fills entries 0 and 2.
    for (unsigned j = reversed; j < (1u << longest); j += 1u << len) {
      table[j] = entry;
    }
  }
  return longest;
}

}  // namespace

MarkerInflater::MarkerInflater()
    : ring_(new std::uint16_t[RING_SYMBOLS]),
      litTable_(new std::uint16_t[TABLE_ENTRIES]),
      distTable_(new std::uint16_t[TABLE_ENTRIES]) {}

MarkerInflater::~MarkerInflater() = default;

void MarkerInflater::start(std::uint64_t bit, const Limits& limits) {
  limits_ = limits;
  bit_ = bit;
  out_ = 0;
  lastMarker_ = 0;
  block_ = Block::kNone;
  final_ = false;
  storedLeft_ = 0;
}

void MarkerInflater::window(unsigned char* window) const {
  for (std::size_t i = 0; i < WINDOW_BYTES; ++i) {
    window[i] = static_cast<unsigned char>(
        ring_[(out_ - WINDOW_BYTES + i) & RING_MASK]);
  }
}

inline void MarkerInflater::emit(std::uint16_t symbol) {
  ring_[out_ & RING_MASK] = symbol;
  ++out_;
  if (symbol >= FIRST_MARKER) lastMarker_ = out_;
  if (record_ != nullptr) record_->push_back(symbol);
}

// Reads the next block's header and makes its tables; false with `status`
// set when it is not valid.
bool MarkerInflater::readHeader(const unsigned char* data, std::size_t size,
                                std::uint64_t base, Status* status) {
  DeflateHeader header;
  if (!readDeflateHeader(data, size, bit_ - base, &header)) {
    *status = Status::kInvalid;
    return false;
  }
  final_ = header.final;
  bit_ = base + header.dataBit;
  switch (header.kind) {
    case DeflateHeader::Kind::kStored:
      block_ = Block::kStored;
      storedLeft_ = header.storedBytes;
      return true;
    case DeflateHeader::Kind::kFixed: {
      std::uint8_t lengths[288 + 30];
      std::fill(lengths, lengths + 144, 8);
      std::fill(lengths + 144, lengths + 256, 9);
      std::fill(lengths + 256, lengths + 280, 7);
      std::fill(lengths + 280, lengths + 288, 8);
      std::fill(lengths + 288, lengths + 318, 5);
      litBits_ = buildTable(lengths, 288, litTable_.get());
      distBits_ = buildTable(lengths + 288, 30, distTable_.get());
      break;
    }
    case DeflateHeader::Kind::kDynamic:
      litBits_ = buildTable(header.lengths, header.litCount, litTable_.get());
      distBits_ = buildTable(header.lengths + header.litCount, header.distCount,
                             distTable_.get());
      break;
  }
  block_ = Block::kCoded;
  return true;
}

MarkerInflater::Status MarkerInflater::inflate(const unsigned char* data,
                                               std::uint64_t firstByte,
                                               std::size_t size, bool last) {
  const std::uint64_t base = firstByte * 8;
  // Bits are counted from the input's first byte. A span at byte 1000 of 4096 bytes, not last, has
  // endBit 40768 and safeEnd 32576, so reading stops once fewer than NEED_BYTES bytes remain after
  // bit_.
  const std::uint64_t endBit = (firstByte + size) * 8;
  // Past this bit a symbol or a header might not lie whole in the span.
  const std::uint64_t safeEnd =
      last ? endBit
           : (size > NEED_BYTES ? endBit - NEED_BYTES * 8 : std::uint64_t{0});
  if (bit_ < base) return Status::kNeedInput;
  for (;;) {
    if (!last && bit_ > safeEnd) return Status::kNeedInput;
    // Checked once per step, so the output may pass maxText by one step (a copy of at most 258
    // symbols, or a run of stored bytes) before kTooLong.
    if (out_ > limits_.maxText && !clean()) return Status::kTooLong;
    bool blockEnded = false;
    if (block_ == Block::kNone) {
      Status status;
      if (!readHeader(data, size, base, &status)) return status;
      if (bit_ > endBit) return Status::kTruncated;
      continue;
    }
    if (block_ == Block::kStored) {
      if (storedLeft_ > 0) {
        const std::uint64_t byte = bit_ >> 3;
        // Stored bytes are copied straight from the span, as many as it holds, with no NEED_BYTES
        // margin. When none are left, the last span means truncation and any other span asks for
        // more.
        const std::uint64_t available = firstByte + size - byte;
        if (available == 0) {
          return last ? Status::kTruncated : Status::kNeedInput;
        }
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(storedLeft_, available));
        const unsigned char* from = data + (byte - firstByte);
        for (std::size_t i = 0; i < n; ++i) {
          if (limits_.textOnly && !isTextByte(from[i])) {
            return Status::kNotText;
          }
          emit(from[i]);
        }
        bit_ += 8 * std::uint64_t{n};
        storedLeft_ -= static_cast<std::uint32_t>(n);
      }
      blockEnded = storedLeft_ == 0;
    } else {
      // The length code and its extra bits, and the distance code and its extra bits, are all
      // decoded from this one peek. That is why a span must hold NEED_BYTES past bit_.
      const std::uint64_t bits = peekBits(data, size, bit_ - base);
      const unsigned entry = litTable_[bits & ((1u << litBits_) - 1)];
      const unsigned len = entry >> SYMBOL_BITS;
      const unsigned symbol = entry & SYMBOL_MASK;
      if (len == 0) return Status::kInvalid;
      if (symbol < 256) {
        if (limits_.textOnly && !isTextByte(symbol)) return Status::kNotText;
        emit(static_cast<std::uint16_t>(symbol));
        bit_ += len;
      } else if (symbol == DEFLATE_END_OF_BLOCK) {
        bit_ += len;
        blockEnded = true;
      } else {
        // Symbols 286 and 287 have fixed codes but stand for no length, and a block without
        // distance codes can't hold a back-reference.
        if (symbol > 285 || distBits_ == 0) return Status::kInvalid;
        const unsigned lengthCode = symbol - 257;
        const unsigned lengthExtra = LENGTH_EXTRA[lengthCode];
        const unsigned length =
            LENGTH_BASE[lengthCode] +
            static_cast<unsigned>((bits >> len) & ((1u << lengthExtra) - 1));
        unsigned used = len + lengthExtra;
        const std::uint64_t distBits = bits >> used;
        const unsigned distEntry =
            distTable_[distBits & ((1u << distBits_) - 1)];
        const unsigned distLen = distEntry >> SYMBOL_BITS;
        const unsigned distCode = distEntry & SYMBOL_MASK;
        if (distLen == 0 || distCode >= DEFLATE_DIST_SYMBOLS) {
          return Status::kInvalid;
        }
        const unsigned distExtra = DIST_EXTRA[distCode];
        const std::uint64_t distance =
            DIST_BASE[distCode] +
            ((distBits >> distLen) & ((1u << distExtra) - 1));
        used += distLen + distExtra;
        bit_ += used;
        // A copy may reach back into the unknown window at most; reaching farther means the data
        // is not a valid stream from this start.
        if (distance > out_ + WINDOW_BYTES) return Status::kInvalid;
        for (unsigned i = 0; i < length; ++i) {
          // Worked out again for each symbol as out_ grows, so an overlapping copy repeats what it
          // has just written. Below 0, from wraps and names a window byte: out_ 10 with distance
          // 12 gives from = -2, which is marker FIRST_MARKER + 32766, the byte two before the
          // start.
          const std::uint64_t from = out_ - distance;  // wraps below 0
          const std::uint16_t symbolCopied =
              distance > out_ ? static_cast<std::uint16_t>(FIRST_MARKER +
                                                           WINDOW_BYTES + from)
                              : ring_[from & RING_MASK];
          emit(symbolCopied);
        }
      }
      if (bit_ > endBit) return Status::kTruncated;
    }
    if (!blockEnded) continue;
    block_ = Block::kNone;
    // Checked before clean(), so the end of the final block gives kFinal even when the window is
    // clean.
    if (final_) return Status::kFinal;
    // The window may have become clean in the middle of a block; the stop waits for the block's
    // end, the only point where another inflater can start.
    if (clean()) return Status::kClean;
    if (limits_.everyBoundary) return Status::kBoundary;
  }
}

}  // namespace gcwindow
