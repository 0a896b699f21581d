// InputFile reads one input at a time and hands out its text in blocks. It
// puts the input layer together: a ByteSource gives the bytes, detection
// (Format) says how they are compressed, and the decoder of that compression
// (io/TextDecoders.h) turns them into text: plain bytes pass through
// unchanged, gzip is inflated by GzipDecoder; xz, zstd and bzip2 are
// recognised and refused. The start of the text says what it holds: FASTQ,
// BAM and CRAM are recognised there (within the first read of plain input,
// or the first text block of compressed input) and refused before any of
// their text is handed out. A 2bit input (see TwoBitDecoder) has no text:
// its records come from nextRecord and their positions as bit streams from
// nextBits; format().content says which. 2bit is read only uncompressed.
//
// Memory is fixed for the run: the buffers and every decoder's state are
// made here and reused for every input. Compressed input is decoded on a
// second thread, which fills a small ring of text blocks while the caller
// scans the previous one (TextRing), unless the caller asks for one thread
// or the thread can't be started: then it is decoded on the caller's thread,
// one block at a time. Plain and 2bit inputs are read on the caller's
// thread, plain text handed out from the read buffer itself. One caller
// thread at a time.
#ifndef GCWINDOW_IO_INPUTFILE_H_
#define GCWINDOW_IO_INPUTFILE_H_

#include <cstddef>
#include <cstdint>

#include "io/ByteSource.h"
#include "io/Format.h"
#include "io/InputFault.h"
#include "io/ReadBuffer.h"
#include "io/TextDecoder.h"
#include "io/TextDecoders.h"
#include "io/TextRing.h"
#include "io/TwoBitDecoder.h"

namespace gcwindow {

class InputFile {
 public:
  // Bytes asked of the file per read.
  static constexpr std::size_t READ_BYTES = 256 * 1024;
  // Capacity of each decoded text block, and how many blocks the decoding
  // thread may fill ahead of the caller.
  static constexpr std::size_t TEXT_BLOCK_BYTES = 1 << 20;
  static constexpr unsigned TEXT_BLOCKS = TextRing::BLOCKS;
  // What fileSize() gives for a file whose size is not known.
  static constexpr std::int64_t UNKNOWN_SIZE = ByteSource::UNKNOWN_SIZE;

  // Makes the buffers: reads of `readBytes` and text blocks of
  // `textBlockBytes` (both 1 or more; smaller sizes serve tests). Throws
  // std::bad_alloc when they can't be allocated.
  explicit InputFile(std::size_t readBytes = READ_BYTES,
                     std::size_t textBlockBytes = TEXT_BLOCK_BYTES);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Whether compressed inputs opened from now on are decoded on a second
  // thread (the default) or on the caller's.
  void setDecompressionThread(bool on) { threaded_ = on; }

  // Whether the open input's text is decoded on a second thread: compressed
  // input, when setDecompressionThread allowed it and a thread could be
  // started.
  bool decodingThread() const { return text_.threaded(); }

  // Closes the current input, if any, and opens the file `path`. Returns
  // false, with errno set, when it can't be opened. Reads the first bytes to
  // learn the format; a fault there shows in fault() once nextBlock returns
  // false.
  bool open(const char* path);

  // Closes the current input, if any, and reads `source` (which must stay
  // readable until close) as an input.
  void open(ByteSource source);

  // Sets `data` and `size` to the next block of text (size 1 or more) and
  // returns true; the block stays valid until the next call or close().
  // Returns false at the end of the text, whether the input ended or a fault
  // stopped it; every block handed out before stays part of the text.
  bool nextBlock(const char** data, std::size_t* size);

  // For a 2bit input: moves to its next record (see TwoBitDecoder) and
  // returns true, or returns false after the last record or on a fault.
  bool nextRecord();

  // For a 2bit input: the next positions of the current record, as
  // TwoBitDecoder::nextBits gives them; false at the record's end or on a
  // fault.
  bool nextBits(const std::uint64_t** gc, const std::uint64_t** bad,
                std::uint64_t* positions);

  // The 2bit decoder: the current record's name, number and bases.
  const TwoBitDecoder& twoBit() const { return twoBit_; }

  // Stops reading (also part way through) and closes the file.
  void close();

  // What the open input's first bytes say it is.
  Format format() const { return format_; }

  // Why the text ended, once nextBlock has returned false; kNone for an
  // input read to its end.
  InputFault fault() const { return fault_; }

  // Says what fault() means for this input in a few words, for instance
  // "truncated gzip data: the file ends inside a member". Empty for kNone.
  // A gzip input whose text starts with the 2bit signature is refused
  // (kUnsupported) at its first block: 2bit is read only uncompressed.
  const char* faultText() const { return faultText_; }

  // Bytes of the input (compressed bytes for compressed input) that the
  // text handed out so far came from; the input's size once it has been read
  // to its end.
  std::uint64_t bytesConsumed() const { return bytesConsumed_; }

  // The input's size in bytes, or UNKNOWN_SIZE when it is not a regular file
  // (a pipe).
  std::int64_t fileSize() const { return input_.source().size(); }

 private:
  bool acceptContent(const char* data, std::size_t size);
  void setFault(InputFault fault, const FaultDetail& detail);

  ReadBuffer input_;
  TextDecoders decoders_;
  TwoBitDecoder twoBit_;
  TextRing text_;  // after what its thread uses, so that it stops first
  bool threaded_ = true;

  int fd_ = -1;
  Format format_;
  // How the open input's text is decoded; decoder_ is null while no text is
  // to be read (a refused input, or 2bit).
  const TextDecoding* decoding_ = nullptr;
  TextDecoder* decoder_ = nullptr;
  InputFault fault_ = InputFault::kNone;
  char faultText_[FAULT_TEXT_BYTES] = "";
  std::uint64_t bytesConsumed_ = 0;
  bool contentKnown_ = false;  // the text's start has been looked at
};

}  // namespace gcwindow

#endif  // GCWINDOW_IO_INPUTFILE_H_
