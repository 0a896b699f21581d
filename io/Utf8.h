// UTF-8 as the names gcwindow shows are written in: record names and paths
// are bytes, and only the valid UTF-8 among them is shown as characters.
#ifndef GCWINDOW_IO_UTF8_H_
#define GCWINDOW_IO_UTF8_H_

#include <cstddef>

namespace gcwindow {

// The length (1 to 4) of the valid UTF-8 sequence the `size` bytes at `data`
// start with, its code point in `*codePoint`; 0 when they start none: a
// continuation byte, a lead byte that starts no sequence (0xC0, 0xC1, 0xF5
// and above), a sequence cut short, an overlong form, a surrogate
// (U+D800 to U+DFFF) or a code point past U+10FFFF. `size` is 1 or more.
// When it returns 0 and `badBytes` is not null, `*badBytes` is the length
// of the ill-formed start (1 to 3): a lead byte and the continuation bytes
// that fit it before the sequence broke off, which a reader replaces with
// one U+FFFD.
std::size_t utf8Sequence(const unsigned char* data, std::size_t size,
                         char32_t* codePoint, std::size_t* badBytes = nullptr);

}  // namespace gcwindow

#endif  // GCWINDOW_IO_UTF8_H_
