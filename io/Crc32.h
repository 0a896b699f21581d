// CRC-32 of gzip (the reflected IEEE polynomial) for text inflated in
// pieces: each piece's CRC is taken apart, and combine() joins them into
// the CRC of the whole, to be checked against a member's trailer. Plain
// functions; no state, any thread.
#ifndef GCWINDOW_IO_CRC32_H_
#define GCWINDOW_IO_CRC32_H_

#include <cstddef>
#include <cstdint>

namespace gcwindow {

// The CRC-32 of the bytes whose CRC is `crc` followed by the `size` bytes at
// `data` (0 for no bytes before), with ISA-L's folding kernel.
std::uint32_t crc32Update(std::uint32_t crc, const void* data,
                          std::size_t size);

// The CRC-32 of A followed by B, from A's CRC, B's CRC and B's length.
std::uint32_t crc32Combine(std::uint32_t crcA, std::uint32_t crcB,
                           std::uint64_t lengthB);

}  // namespace gcwindow

#endif  // GCWINDOW_IO_CRC32_H_
