// What gcwindow shows of a name (a path, an argument, a record name) on a
// line of its own: nothing that can drive a terminal or break the
// one-line-per-event rule.
#ifndef GCWINDOW_IO_PRINTABLE_H_
#define GCWINDOW_IO_PRINTABLE_H_

#include <string>
#include <string_view>

namespace gcwindow {

// Returns `text` fit to show as part of one line on a terminal: each control
// character becomes a backslash escape: "\t", "\n" and "\r" for tab, line
// feed and carriage return, three octal digits for the others ("\033" for
// ESC, "\177" for DEL). The control characters are the bytes below 0x20,
// DEL, and the C1 controls U+0080 to U+009F written in UTF-8 (each of their
// two bytes in octal). Every byte that is not part of valid UTF-8 is
// escaped in octal too ("\377"), since a terminal not in UTF-8 mode may act
// on it (0x9B is ESC [ there). Every other byte, UTF-8 text included, is
// kept. A NUL byte, which only a name given with its size can hold, is
// "\000".
std::string printable(std::string_view text);
inline std::string printable(const char* text) {
  return printable(std::string_view(text));
}

}  // namespace gcwindow

#endif  // GCWINDOW_IO_PRINTABLE_H_
