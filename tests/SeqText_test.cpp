#include "seqtools/SeqText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every byte value but NUL, once each, in increasing order.
std::string allNonNulBytes() {
  std::string bytes;
  for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

std::string hexByte(unsigned char b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

// Runs `f` on a writable copy of `text`, which may hold NULs, and returns the
// whole buffer afterwards, bytes after the first NUL included.
std::string applied(void (*f)(char*), const std::string& text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  f(buffer.data());
  return std::string(buffer.begin(), buffer.end() - 1);
}

// Runs `f` once on a string of every byte value but NUL and checks each byte
// that came out: the bytes listed in `changed` become their partner, every
// other byte stays as it is, and the order is reversed when `reversed`.
void expectMapsEveryByte(
    void (*f)(char*),
    std::initializer_list<std::pair<unsigned char, unsigned char>> changed,
    bool reversed) {
  unsigned char expected[256];
  for (int b = 0; b < 256; ++b) expected[b] = static_cast<unsigned char>(b);
  for (const auto& [from, to] : changed) expected[from] = to;

  const std::string input = allNonNulBytes();
  const std::string output = applied(f, input);
  ASSERT_EQ(input.size(), output.size());
  const std::size_t n = input.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char b = input[reversed ? n - 1 - i : i];
    EXPECT_EQ(expected[b], static_cast<unsigned char>(output[i]))
        << "byte " << hexByte(b);
  }
}

TEST(SeqText, CleanUpSeqUpperCasesOnlyTheFiveBaseLetters) {
  expectMapsEveryByte(
      cleanUpSeq, {{'a', 'A'}, {'c', 'C'}, {'g', 'G'}, {'t', 'T'}, {'n', 'N'}},
      false);
}

TEST(SeqText, CleanUpSeqStopsAtTheTerminatingNul) {
  EXPECT_EQ(std::string("ACGTN\0acgtn", 11),
            applied(cleanUpSeq, std::string("acgtn\0acgtn", 11)));
  EXPECT_EQ(std::string("\0a", 2), applied(cleanUpSeq, std::string("\0a", 2)));
}

TEST(SeqText, CheckIntAcceptsOnlyDigitsAndMinusSigns) {
  struct Row {
    const char* text;
    int expected;
  };
  const Row rows[] = {
      {"", 0},
      {"0123", 0},
      {"-42", 0},
      {"4-2", 0},
      {"-", 0},
      {"--5", 0},
      {"99999999999999999999", 0},
      {"+42", 1},
      {"4.2", 1},
      {"1e5", 1},
      {" 42", 1},
      {"42 ", 1},
      {"42\n", 1},
      {"4x2", 1},
      {"x42", 1},
      {"\xE9", 1},
  };
  for (const Row& row : rows) {
    std::string text = row.text;
    SCOPED_TRACE("text \"" + text + "\"");
    EXPECT_EQ(row.expected, checkInt(&text[0]));
    EXPECT_EQ(row.text, text);  // read only
  }
}

TEST(SeqText, CheckIntJudgesEveryByteValue) {
  for (int b = 1; b < 256; ++b) {
    char text[] = {'1', static_cast<char>(b), '2', '\0'};
    const bool accepted = (b >= '0' && b <= '9') || b == '-';
    EXPECT_EQ(accepted ? 0 : 1, checkInt(text)) << "byte " << hexByte(b);
  }
}

TEST(SeqText, CheckIntOfNullIsNotAnInteger) { EXPECT_EQ(1, checkInt(nullptr)); }

TEST(SeqText, RevoppReversesAndComplementsOnlyUpperCaseACGT) {
  expectMapsEveryByte(revopp, {{'A', 'T'}, {'C', 'G'}, {'G', 'C'}, {'T', 'A'}},
                      true);
}

TEST(SeqText, RevoppTurnsSequencesIntoTheirReverseComplement) {
  struct Row {
    std::string seq;
    std::string expected;
  };
  const Row rows[] = {
      {"AACG", "CGTT"},
      {"ACGTN", "NACGT"},
      {"acgt", "tgca"},
      {"AxG", "CxT"},
      {"A", "T"},
      {"", ""},
      {std::string("AC\0GT", 5), std::string("GT\0GT", 5)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("seq \"" + row.seq + "\"");
    EXPECT_EQ(row.expected, applied(revopp, row.seq));
  }
}

TEST(SeqText, RevoppTwiceRestoresAnyString) {
  std::mt19937 rng(20261213);
  std::uniform_int_distribution<int> byte(1, 255);
  for (int round = 0; round < 200; ++round) {
    std::string seq(round % 37, '\0');
    for (char& c : seq)
      c = static_cast<char>(round % 2 ? byte(rng) : "ACGTN"[rng() % 5]);
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(seq, applied(revopp, applied(revopp, seq)));
  }
}

// A null pointer must neither crash nor be written to.
TEST(SeqText, NullSequenceIsIgnored) {
  cleanUpSeq(nullptr);
  revopp(nullptr);
}

}  // namespace
