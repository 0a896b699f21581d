#include "io/TwoBitConvert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace gcwindow {
namespace {

// The G/C words of `packed`, base by base: base i is the two bits at
// 6 - 2 * (i % 4) in byte i / 4, and G/C when their low bit is set.
std::vector<std::uint64_t> decodeByBase(
    const std::vector<unsigned char>& packed) {
  std::vector<std::uint64_t> words(packed.size() / 16, 0);
  for (std::size_t i = 0; i < packed.size() * 4; ++i) {
    const unsigned code = (packed[i / 4] >> (6 - 2 * (i % 4))) & 3;
    if (code & 1) words[i / 64] |= std::uint64_t{1} << (i % 64);
  }
  return words;
}

class TwoBitConverterRow : public ::testing::TestWithParam<std::size_t> {
 protected:
  const TwoBitConverter& converter() const {
    return kTwoBitConverters[GetParam()];
  }
};

TEST_P(TwoBitConverterRow, GivesEachBasesGcBitInOrder) {
  if (!converter().available()) GTEST_SKIP() << "not on this CPU";
  std::mt19937 rng(7);
  // Sizes below, at and past each converter's steps (16, 32, 64, 128
  // bytes), so that the vector loops and the tails they leave are all taken.
  for (const std::size_t bytes : {16u, 32u, 48u, 64u, 80u, 128u, 144u, 192u,
                                  208u, 4096u, 4112u, 4160u, 65536u}) {
    std::vector<unsigned char> packed(bytes);
    for (unsigned char& b : packed) b = static_cast<unsigned char>(rng());
    std::vector<std::uint64_t> got(bytes / 16 + 1, 0xdeadbeef);
    converter().convert(packed.data(), bytes, got.data());
    SCOPED_TRACE(std::to_string(bytes) + " bytes");
    const std::vector<std::uint64_t> want = decodeByBase(packed);
    EXPECT_EQ(want, std::vector<std::uint64_t>(got.begin(), got.end() - 1));
    EXPECT_EQ(0xdeadbeefu, got.back()) << "wrote past its words";
  }
}

TEST(TwoBitConverter, EachCodeOnItsOwn) {
  // One byte of each code in each of its four places: T 00, C 01, A 10,
  // G 11, only C and G set their bit. The 16 bytes are repeated to 64, so
  // that every converter's vector step, not only its tail, reads them.
  std::vector<unsigned char> packed(64, 0);
  for (unsigned code = 0; code < 4; ++code) {
    for (unsigned place = 0; place < 4; ++place) {
      for (unsigned copy = 0; copy < 4; ++copy) {
        packed[16 * copy + 4 * code + place] =
            static_cast<unsigned char>(code << (6 - 2 * place));
      }
    }
  }
  std::uint64_t want = 0;
  for (unsigned code = 0; code < 4; ++code) {
    for (unsigned place = 0; place < 4; ++place) {
      // Byte 4 * code + place holds bases 16 * code + 4 * place to + 3;
      // the one of this code is base 4 * (4 * code + place) + place.
      if (code & 1)
        want |= std::uint64_t{1} << (4 * (4 * code + place) + place);
    }
  }
  for (std::size_t row = 0; row < kTwoBitConverterCount; ++row) {
    const TwoBitConverter& converter = kTwoBitConverters[row];
    if (!converter.available()) continue;
    std::vector<std::uint64_t> got(4, 0);
    converter.convert(packed.data(), packed.size(), got.data());
    EXPECT_EQ(std::vector<std::uint64_t>(4, want), got) << converter.name;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryRow, TwoBitConverterRow,
                         ::testing::Range<std::size_t>(0,
                                                       kTwoBitConverterCount),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return std::string(
                               kTwoBitConverters[info.param].name);
                         });

}  // namespace
}  // namespace gcwindow
