#include "seqtools/SeqText.h"

#include <cstring>

namespace {

char upperBase(char c) {
  switch (c) {
    case 'a':
      return 'A';
    case 'c':
      return 'C';
    case 'g':
      return 'G';
    case 't':
      return 'T';
    case 'n':
      return 'N';
    default:
      return c;
  }
}

char complementBase(char c) {
  switch (c) {
    case 'A':
      return 'T';
    case 'C':
      return 'G';
    case 'G':
      return 'C';
    case 'T':
      return 'A';
    default:
      return c;
  }
}

}  // namespace

void cleanUpSeq(char* seq) {
  if (seq == nullptr) return;
  const int n = static_cast<int>(std::strlen(seq));
  for (int i = 0; i < n; ++i) seq[i] = upperBase(seq[i]);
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
  for (int i = 0; i < n; ++i) seq[n - 1 - i] = complementBase(copy[i]);
  delete[] copy;
}
