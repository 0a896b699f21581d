/*
 * Escapes a name byte by byte into a new string. Valid UTF-8 sequences are read whole, so text
 * past ASCII is kept, while C1 controls and stray bytes come out in octal.
 */
#include "io/Printable.h"

#include <cstring>

#include "io/Utf8.h"

namespace gcwindow {
namespace {

// Writes a backslash and three octal digits, high bits first: ESC, 0x1B, gives 0, 3 and 3, so
// "\033".
void appendOctal(std::string& out, unsigned char byte) {
  out += '\\';
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      appendOctal(out, c);
    } else if (c >= 0x80) {
      char32_t codePoint = 0;
      const std::size_t length =
          utf8Sequence(p, static_cast<std::size_t>(end - p), &codePoint);
      if (length == 0) {
        appendOctal(out, c);
      } else if (codePoint <= 0x9f) {
        // A C1 control: some terminals act on it as on ESC [.
        for (std::size_t k = 0; k < length; ++k) appendOctal(out, p[k]);
      } else {
        out.append(reinterpret_cast<const char*>(p), length);
      }
      // An invalid byte advances by one only, so the byte after it is judged afresh as a possible
      // start of a sequence.
      p += length == 0 ? 1 : length;
      continue;
    } else {
      out += static_cast<char>(c);
    }
    ++p;
  }
  return out;
}

}  // namespace gcwindow
