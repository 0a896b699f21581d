#include "io/Utf8.h"

namespace gcwindow {

std::size_t utf8Sequence(const unsigned char* data, std::size_t size,
                         char32_t* codePoint, std::size_t* badBytes) {
  if (badBytes != nullptr) *badBytes = 1;
  const unsigned char lead = data[0];
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  std::size_t length = 0;
  char32_t c = 0;
  // The range the second byte must fall in: narrower than 0x80 to 0xBF
  // where it rules out overlong forms, surrogates and code points past
  // U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    c = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    c = lead & 0x0f;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    c = lead & 0x07;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = k < size ? data[k] : 0;
    if (k >= size ||
        (k == 1 ? next < low || next > high : (next & 0xc0) != 0x80)) {
      if (badBytes != nullptr) *badBytes = k;
      return 0;
    }
    c = (c << 6) | (next & 0x3f);
  }
  *codePoint = c;
  return length;
}

}  // namespace gcwindow
