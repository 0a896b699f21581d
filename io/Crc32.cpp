#include "io/Crc32.h"

#include <isa-l/crc.h>

namespace gcwindow {
namespace {

// The polynomial, reflected: bit 31 stands for x^0, bit 0 for x^31.
constexpr std::uint32_t POLYNOMIAL = 0xedb88320u;

// a * b modulo the polynomial, both reflected.
std::uint32_t multiplyModP(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
    if ((a & bit) != 0) product ^= b;
    b = (b & 1) != 0 ? (b >> 1) ^ POLYNOMIAL : b >> 1;
  }
  return product;
}

// x^(2^k) modulo the polynomial for k = 0 to 63.
struct PowerTable {
  std::uint32_t power[64];
  PowerTable() {
    power[0] = 1u << 30;  // x^1
    for (int k = 1; k < 64; ++k) {
      power[k] = multiplyModP(power[k - 1], power[k - 1]);
    }
  }
};

}  // namespace

std::uint32_t crc32Update(std::uint32_t crc, const void* data,
                          std::size_t size) {
  if (size == 0) return crc;
  return crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), size);
}

std::uint32_t crc32Combine(std::uint32_t crcA, std::uint32_t crcB,
                           std::uint64_t lengthB) {
  static const PowerTable table;
  // crcA times x^(8 * lengthB): one factor x^(2^k) per bit of 8 * lengthB.
  std::uint32_t shifted = crcA;
  for (int k = 3; lengthB != 0 && k < 64; ++k, lengthB >>= 1) {
    if ((lengthB & 1) != 0) shifted = multiplyModP(table.power[k], shifted);
  }
  return shifted ^ crcB;
}

}  // namespace gcwindow
