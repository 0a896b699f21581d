#include "seqtools/SeqText.h"

#include <cstring>

namespace {

// What each byte value becomes: itself, except the bytes of `from`, which
// become the byte at the same place in `into`.
struct ByteMap {
  char of[256];
  constexpr ByteMap(const char* from, const char* into) : of() {
    for (int b = 0; b < 256; ++b) of[b] = static_cast<char>(b);
    for (int i = 0; from[i] != '\0'; ++i) {
      of[static_cast<unsigned char>(from[i])] = into[i];
    }
  }
  char operator()(char c) const { return of[static_cast<unsigned char>(c)]; }
};

constexpr ByteMap kUpperBase("acgtn", "ACGTN");
constexpr ByteMap kComplement("ACGT", "TGCA");

}  // namespace

void cleanUpSeq(char* seq) {
  if (seq == nullptr) return;
  const int n = static_cast<int>(std::strlen(seq));
  for (int i = 0; i < n; ++i) seq[i] = kUpperBase(seq[i]);
}

int checkInt(char* text) {
  if (text == nullptr) return 1;
  const int n = static_cast<int>(std::strlen(text));
  int result = 0;
  for (int i = 0; i < n; ++i) {
    const char c = text[i];
    if (c != '-' && (c < '0' || c > '9')) result = 1;
  }
  return result;
}

void revopp(char* seq) {
  if (seq == nullptr) return;
  const int n = static_cast<int>(std::strlen(seq));
  // Reading from a copy lets each byte be written straight to its mirrored
  // place; the copy is made before any write, so a failed allocation leaves
  // the string as it was.
  char* copy = new char[n + 1];
  std::strcpy(copy, seq);
  for (int i = 0; i < n; ++i) seq[n - 1 - i] = kComplement(copy[i]);
  delete[] copy;
}
