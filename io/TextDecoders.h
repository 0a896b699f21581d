// TextDecoders says which TextDecoder reads each compression: one row per
// compression this build reads, in TextDecoders.cpp, and nowhere else. A
// compression without a row (xz, zstd, bzip2 today) is recognised by
// io/Format and refused. A new compression is a decoder class, its row and
// its fault words (io/InputFault); InputFile, TextRing and the readers of
// InputFile follow from the row.
//
// Memory: a TextDecoders holds one decoder of each row, made at
// construction, so that opening an input allocates nothing; it belongs to
// one InputFile, and so to one thread at a time.
#ifndef GCWINDOW_IO_TEXTDECODERS_H_
#define GCWINDOW_IO_TEXTDECODERS_H_

#include <memory>
#include <vector>

#include "io/Format.h"
#include "io/TextDecoder.h"

namespace gcwindow {

// How inputs of one compression are decoded.
struct TextDecoding {
  Compression compression;
  // Whether the decoder hands out the input's own bytes in place (plain
  // text). Such text has nothing to decode beside the scan, so it is read
  // on the caller's thread, never copied; the start of the text is the
  // start of the input, so what it holds is judged as soon as the input is
  // opened (a 2bit file, read by offset, is told there); and a whole read
  // hands it out a read (InputFile::READ_BYTES) at a time. Any other decoder
  // makes its text into blocks of InputFile::TEXT_BLOCK_BYTES, on a thread
  // of its own when one is lent, and its text's start is judged at the
  // first block.
  bool inPlace;
  // Makes the decoder; throws std::bad_alloc when its state can't be
  // allocated.
  std::unique_ptr<TextDecoder> (*make)();
};

// The row of `compression`, or null when this build does not read it.
const TextDecoding* textDecodingOf(Compression compression);

class TextDecoders {
 public:
  // Makes one decoder of each row. Throws std::bad_alloc when one can't be
  // allocated.
  TextDecoders();
  TextDecoders(const TextDecoders&) = delete;
  TextDecoders& operator=(const TextDecoders&) = delete;

  // The decoder of `compression`, or null when this build does not read it.
  TextDecoder* of(Compression compression) const;

 private:
  std::vector<std::unique_ptr<TextDecoder>> decoders_;  // in the rows' order
};

}  // namespace gcwindow

#endif  // GCWINDOW_IO_TEXTDECODERS_H_
