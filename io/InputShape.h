// What an input is and how it may be read: the one answer that both the
// whole read (InputFile) and a run that shares an input between threads go
// by, so that a file is read alike however many threads read it. Format
// detection (io/Format.h) says what the first bytes are; this says, for a
// regular file, whether its reading can be shared: cut into byte ranges of
// plain text, cut into ranges of a 2bit genome's positions, or inflated as
// BGZF blocks apart. Anything else, and any file whose start would make a
// whole read refuse it or stop at its first block, is read whole.
//
// Memory: a buffer of InputFile::READ_BYTES for the start of a file, made
// at construction. One thread at a time.
#ifndef GCWINDOW_IO_INPUTSHAPE_H_
#define GCWINDOW_IO_INPUTSHAPE_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "io/BgzfDecoder.h"
#include "io/Format.h"

namespace gcwindow {

// How an input may be read.
enum class ReadAccess {
  kWhole,         // from start to end by one reader (InputFile)
  kTextRanges,    // plain text: byte ranges read apart, each from a line start
  kTwoBitRanges,  // 2bit: its index walked once, then ranges of positions
  kBgzfBlocks,    // BGZF: blocks inflated apart, their text handed out in order
  kGzipPieces,    // other gzip: cut into pieces inflated and scanned apart,
                  // when io/GzipPieces can (else, or in doubt, read whole)
};

struct InputShape {
  Format format;
  ReadAccess access = ReadAccess::kWhole;
};

// Whether a text whose first `size` bytes are those at `data` is read as
// text (Content::kText) by a whole read whatever bytes follow: five bytes or
// more (enough for every signature detectContent knows), the first not '@'
// (which FASTQ's third line could settle), and no signature.
bool startSettlesText(const unsigned char* data, std::size_t size);

class InputProbe {
 public:
  // Throws std::bad_alloc when the buffer can't be allocated.
  InputProbe();
  InputProbe(const InputProbe&) = delete;
  InputProbe& operator=(const InputProbe&) = delete;

  // Looks at the start of the regular file `fd` of `size` bytes with pread
  // (the descriptor's offset does not move) and says how it may be read. A
  // gzip file's first member is inflated into `bgzf` with `inflater` when it
  // is a BGZF block, which leaves `bgzf` ready to start on the file.
  InputShape probe(int fd, std::uint64_t size, BgzfDecoder& bgzf,
                   BgzfInflater& inflater);

 private:
  std::unique_ptr<unsigned char[]> head_;
};

}  // namespace gcwindow

#endif  // GCWINDOW_IO_INPUTSHAPE_H_
