// DeflateBlocks reads deflate block headers at any bit offset of compressed
// bytes, and finds where a block starts in the middle of a deflate stream
// by trying every bit offset in turn, so that a gzip member can be cut into
// pieces that are inflated apart (see GzipPieces).
//
// A dynamic block's header is judged as an inflater would judge it: a
// code-length code that is complete, literal/length and distance code
// lengths that stay inside the block's counts and form prefix codes that are
// neither over-subscribed nor incomplete (one code of one bit excepted, and
// no distance code at all), and an end-of-block code. A stored block's
// header is three zero bits, zero padding to a byte and a length whose
// one's complement follows. Fixed blocks are too common in random bits to be
// told apart from them and are never reported by the finder.
//
// Bits are read least significant first, as deflate packs them. Reads past
// the end of the bytes given are refused, never made. Plain functions and a
// small value; no allocation, any thread.
#ifndef GCWINDOW_IO_DEFLATEBLOCKS_H_
#define GCWINDOW_IO_DEFLATEBLOCKS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gcwindow {

// Symbols a block can code: literals 0-255, end of block 256, lengths
// 257-285; distances 0-29.
constexpr unsigned DEFLATE_LIT_SYMBOLS = 286;
constexpr unsigned DEFLATE_DIST_SYMBOLS = 30;
constexpr unsigned DEFLATE_MAX_BITS = 15;

// At least 57 bits of the `size` bytes at `data` from bit `bit` on (bits in
// the order deflate reads them, lowest first), zeros past the end.
inline std::uint64_t peekBits(const unsigned char* data, std::size_t size,
                              std::uint64_t bit) {
  const std::uint64_t byte = bit >> 3;
  std::uint64_t word = 0;
  if (byte + 8 <= size) {
    std::memcpy(&word, data + byte, 8);
  } else if (byte < size) {
    std::memcpy(&word, data + byte, static_cast<std::size_t>(size - byte));
  }
  return word >> (bit & 7);
}
constexpr unsigned DEFLATE_END_OF_BLOCK = 256;

// A block's header as read at a bit offset.
struct DeflateHeader {
  enum class Kind { kStored, kFixed, kDynamic };
  Kind kind = Kind::kStored;
  bool final = false;
  // The first bit after the header: a stored block's first byte of data
  // (times 8), a coded block's first symbol.
  std::uint64_t dataBit = 0;
  // A stored block's length in bytes.
  std::uint32_t storedBytes = 0;
  // A dynamic block's code counts and code lengths: litCount literal/length
  // lengths, then distCount distance lengths.
  unsigned litCount = 0;
  unsigned distCount = 0;
  std::uint8_t lengths[DEFLATE_LIT_SYMBOLS + DEFLATE_DIST_SYMBOLS] = {};
};

// Reads the block header that starts at bit `bit` of the `size` bytes at
// `data`. Returns false when those bits are not a valid header, or when the
// header runs past the bytes given. A stored block's padding bits may hold
// anything here.
bool readDeflateHeader(const unsigned char* data, std::size_t size,
                       std::uint64_t bit, DeflateHeader* header);

// Which blocks the finder reports.
struct BlockFinderOptions {
  // Stored blocks (with zero padding) as well as dynamic ones.
  bool stored = true;
  // Blocks marked final too: the last block of a member.
  bool final = false;
};

constexpr std::uint64_t NO_BLOCK = ~std::uint64_t{0};

// The first bit offset in [fromBit, toBit) of the `size` bytes at `data`
// at which a block header of a kind `options` asks for reads as valid, its
// header in `header` when not null; NO_BLOCK when there is none. A stored
// block may be reported a few bits before its real start when the bits
// there are zero too: inflating from either reads the same block.
std::uint64_t findDeflateBlock(const unsigned char* data, std::size_t size,
                               std::uint64_t fromBit, std::uint64_t toBit,
                               const BlockFinderOptions& options = {},
                               DeflateHeader* header = nullptr);

}  // namespace gcwindow

#endif  // GCWINDOW_IO_DEFLATEBLOCKS_H_
