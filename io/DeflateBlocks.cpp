/*
 * Checks deflate block headers at any bit offset without inflating anything. readDeflateHeader
 * picks readStored or readDynamic by the two type bits, and fixed headers need no check.
 * findDeflateBlock slides one bit at a time, filters on the header bits and code counts, then
 * calls the same readers. readDynamic builds a 7-bit lookup table for the code-length code,
 * expands the lengths with it into the caller's header when one is given, and validCode judges
 * each code.
 */
#include "io/DeflateBlocks.h"

#include <cstring>

namespace gcwindow {
namespace {

// peekBits copies bytes into a uint64_t and shifts right, which puts the first stream bit lowest
// only on a little-endian machine.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "bits are peeked with little-endian loads");

// The order in which a dynamic header gives the code-length code's lengths.
constexpr unsigned char CODE_LENGTH_ORDER[19] = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
constexpr unsigned CODE_LENGTH_BITS = 7;

// Whether `count` lengths form a prefix code an inflater accepts: not
// over-subscribed, and complete unless its longest code is one bit long, or
// (when `emptyAllowed`) it has no code at all.
bool validCode(const std::uint8_t* lengths, unsigned count, bool emptyAllowed) {
  unsigned perLength[DEFLATE_MAX_BITS + 1] = {};
  for (unsigned i = 0; i < count; ++i) ++perLength[lengths[i]];
  // left counts codes still free at the current length; each step doubles it and takes away that
  // length's codes. Lengths {1,2,2} leave 2-1=1, then 2-2=0: complete. Below zero means
  // over-subscribed.
  int left = 1;
  unsigned longest = 0;
  for (unsigned len = 1; len <= DEFLATE_MAX_BITS; ++len) {
    left <<= 1;
    left -= static_cast<int>(perLength[len]);
    if (left < 0) return false;
    if (perLength[len] != 0) longest = len;
  }
  if (left == 0) return true;
  return longest == 0 ? emptyAllowed : longest == 1;
}

unsigned reverseBits(unsigned code, unsigned length) {
  unsigned reversed = 0;
  for (unsigned i = 0; i < length; ++i) {
    reversed = (reversed << 1) | (code & 1);
    code >>= 1;
  }
  return reversed;
}

bool readStored(const unsigned char* data, std::size_t size, std::uint64_t bit,
                bool zeroPadding, DeflateHeader* header) {
  // The first byte boundary after the three header bits, in bits: from bit 10 it is 16 with 3
  // padding bits, from bit 13 it is 16 with none.
  const std::uint64_t aligned = (bit + 3 + 7) & ~std::uint64_t{7};
  if (aligned + 32 > std::uint64_t{size} * 8) return false;
  if (zeroPadding) {
    const unsigned padding = static_cast<unsigned>(aligned - bit - 3);
    if (((peekBits(data, size, bit) >> 3) & ((1u << padding) - 1)) != 0) {
      return false;
    }
  }
  const std::uint64_t word = peekBits(data, size, aligned);
  const unsigned length = word & 0xffff;
  // NLEN must be LEN's one's complement: LEN 5 needs NLEN 0xfffa.
  if ((length ^ ((word >> 16) & 0xffff)) != 0xffff) return false;
  if (header != nullptr) {
    header->kind = DeflateHeader::Kind::kStored;
    header->final = (peekBits(data, size, bit) & 1) != 0;
    header->dataBit = aligned + 32;
    header->storedBytes = length;
  }
  return true;
}

bool readDynamic(const unsigned char* data, std::size_t size, std::uint64_t bit,
                 DeflateHeader* header) {
  const std::uint64_t totalBits = std::uint64_t{size} * 8;
  if (bit + 17 > totalBits) return false;
  const std::uint64_t head = peekBits(data, size, bit);
  // Five bits of HLIT, five of HDIST and four of HCLEN follow the three header bits; all zero they
  // give 257, 1 and 4 codes.
  const unsigned litCount = 257 + ((head >> 3) & 31);
  const unsigned distCount = 1 + ((head >> 8) & 31);
  const unsigned codeLengthCount = 4 + ((head >> 13) & 15);
  if (litCount > DEFLATE_LIT_SYMBOLS || distCount > DEFLATE_DIST_SYMBOLS) {
    return false;
  }
  std::uint64_t at = bit + 17;
  if (at + 3 * codeLengthCount > totalBits) return false;
  // The code-length code: 19 lengths of 3 bits at most, 57 bits.
  std::uint8_t codeLengths[19] = {};
  const std::uint64_t lengthBits = peekBits(data, size, at);
  int left = 1 << CODE_LENGTH_BITS;
  for (unsigned i = 0; i < codeLengthCount; ++i) {
    const unsigned len = (lengthBits >> (3 * i)) & 7;
    codeLengths[CODE_LENGTH_ORDER[i]] = static_cast<std::uint8_t>(len);
    // A length len takes 128 >> len of the 128 seven-bit strings; two lengths of 1 take 64 each
    // and use them all.
    if (len != 0) left -= (1 << CODE_LENGTH_BITS) >> len;
  }
  // Complete, which also rules out an empty code.
  if (left != 0) return false;
  at += 3 * codeLengthCount;

  // A table of every 7-bit string: the symbol it starts with and its length.
  std::uint8_t symbolOf[1 << CODE_LENGTH_BITS];
  std::uint8_t lengthOf[1 << CODE_LENGTH_BITS];
  unsigned perLength[8] = {};
  for (unsigned s = 0; s < 19; ++s) ++perLength[codeLengths[s]];
  unsigned next[8] = {};
  unsigned code = 0;
  perLength[0] = 0;
  for (unsigned len = 1; len < 8; ++len) {
    // The first canonical code of each length: lengths {1,2,2} give 0 for length 1 and 2 for
    // length 2.
    code = (code + perLength[len - 1]) << 1;
    next[len] = code;
  }
  for (unsigned s = 0; s < 19; ++s) {
    const unsigned len = codeLengths[s];
    if (len == 0) continue;
    // Codes are read most significant bit first but peeked lowest first, so the reversed code
    // fills every index whose low len bits match it: reversed 2-bit code 1 fills 1, 5, 9 up to
    // 125.
    for (unsigned j = reverseBits(next[len]++, len);
         j < (1u << CODE_LENGTH_BITS); j += 1u << len) {
      symbolOf[j] = static_cast<std::uint8_t>(s);
      lengthOf[j] = static_cast<std::uint8_t>(len);
    }
  }

  std::uint8_t local[DEFLATE_LIT_SYMBOLS + DEFLATE_DIST_SYMBOLS];
  std::uint8_t* const lengths = header != nullptr ? header->lengths : local;
  const unsigned total = litCount + distCount;
  unsigned i = 0;
  while (i < total) {
    const std::uint64_t bits = peekBits(data, size, at);
    const unsigned entry = bits & ((1u << CODE_LENGTH_BITS) - 1);
    const unsigned symbol = symbolOf[entry];
    const unsigned len = lengthOf[entry];
    at += len;
    if (symbol < 16) {
      lengths[i++] = static_cast<std::uint8_t>(symbol);
    } else {
      unsigned repeat;
      std::uint8_t value = 0;
      // 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros and 18 writes 11 to
      // 138. A run may cross from literal/length into distance lengths, but not past total.
      if (symbol == 16) {
        if (i == 0) return false;
        value = lengths[i - 1];
        repeat = 3 + ((bits >> len) & 3);
        at += 2;
      } else if (symbol == 17) {
        repeat = 3 + ((bits >> len) & 7);
        at += 3;
      } else {
        repeat = 11 + ((bits >> len) & 127);
        at += 7;
      }
      if (i + repeat > total) return false;
      std::memset(lengths + i, value, repeat);
      i += repeat;
    }
    // Bits past the end peek as zeros, so an overrun is caught only after the symbol is taken.
    if (at > totalBits) return false;
  }
  // Without a code for end of block, the block could never end.
  if (lengths[DEFLATE_END_OF_BLOCK] == 0) return false;
  if (!validCode(lengths, litCount, false)) return false;
  if (!validCode(lengths + litCount, distCount, true)) return false;
  if (header != nullptr) {
    header->kind = DeflateHeader::Kind::kDynamic;
    header->final = (head & 1) != 0;
    header->dataBit = at;
    header->litCount = litCount;
    header->distCount = distCount;
  }
  return true;
}

}  // namespace

bool readDeflateHeader(const unsigned char* data, std::size_t size,
                       std::uint64_t bit, DeflateHeader* header) {
  if (bit + 3 > std::uint64_t{size} * 8) return false;
  const unsigned type = (peekBits(data, size, bit) >> 1) & 3;
  switch (type) {
    case 0:
      return readStored(data, size, bit, false, header);
    case 1:
      if (header != nullptr) {
        header->kind = DeflateHeader::Kind::kFixed;
        header->final = (peekBits(data, size, bit) & 1) != 0;
        header->dataBit = bit + 3;
      }
      return true;
    case 2:
      return readDynamic(data, size, bit, header);
    default:
      return false;
  }
}

std::uint64_t findDeflateBlock(const unsigned char* data, std::size_t size,
                               std::uint64_t fromBit, std::uint64_t toBit,
                               const BlockFinderOptions& options,
                               DeflateHeader* header) {
  const std::uint64_t totalBits = std::uint64_t{size} * 8;
  if (toBit > totalBits) toBit = totalBits;
  // Bits 0-2: final, then the type (2 for dynamic, 0 for stored).
  const unsigned typeMask = options.final ? 6 : 7;
  for (std::uint64_t bit = fromBit; bit < toBit; ++bit) {
    const std::uint64_t head = peekBits(data, size, bit);
    const unsigned type = head & typeMask;
    if (type == 4) {
      // Literal/length and distance counts within bounds first: the
      // cheapest test that most offsets fail.
      if (((head >> 3) & 31) < 30 && ((head >> 8) & 31) < 30 &&
          readDynamic(data, size, bit, header)) {
        return bit;
      }
    } else if (type == 0 && options.stored &&
               readStored(data, size, bit, true, header)) {
      return bit;
    }
  }
  return NO_BLOCK;
}

}  // namespace gcwindow
