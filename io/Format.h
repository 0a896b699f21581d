// Format detection: what an input's first bytes say it is, as two separate
// answers, how it is compressed and what its content is, so that a new
// compression or a new content format each adds one case here. Never by
// name: a gzip file called chr1.fa is gzip.
#ifndef GCWINDOW_IO_FORMAT_H_
#define GCWINDOW_IO_FORMAT_H_

#include <cstddef>

namespace gcwindow {

// How the bytes are compressed.
enum class Compression {
  kNone,
  kGzip,   // one member or many: concatenated .gz files and BGZF included
  kXz,     // recognised, not read
  kZstd,   // recognised, not read
  kBzip2,  // recognised, not read
};

// What the (decompressed) bytes hold.
enum class Content {
  kText,    // FASTA, or any other text: scanned as it is
  kTwoBit,  // 2bit: packed bases with N and mask blocks (see TwoBitDecoder)
  kFastq,   // recognised, not read
  kBam,     // recognised, not read
  kCram,    // recognised, not read
};

struct Format {
  Content content = Content::kText;
  Compression compression = Compression::kNone;
};

// Enough leading bytes to tell every recognised compression apart.
constexpr std::size_t MAGIC_BYTES = 10;

// The compression that the `size` first bytes of an input (all of them when
// the input is shorter than MAGIC_BYTES) say it has; kNone for anything not
// recognised.
Compression detectCompression(const unsigned char* data, std::size_t size);

// What the first `size` bytes of an input's text say it holds. 2bit starts
// with its signature 0x1A412743 in either byte order. FASTQ is text whose
// first byte is '@' and whose third line starts with '+', so it is
// recognised only when the start of its third line is among the bytes given
// (kText otherwise); BAM starts "BAM\1", CRAM "CRAM" and a major version byte
// from 1 to 4. A FASTA file, whose text starts with '>' or with sequence, is
// never any of them.
Content detectContent(const unsigned char* data, std::size_t size);

// Whether `compression` is one this build decodes: whether it has a decoder
// (defined with the decoders' table, io/TextDecoders.cpp).
bool isReadable(Compression compression);

// "2bit", "FASTQ", "BAM", "CRAM", or "text" for kText.
const char* contentName(Content content);

// "gzip", "xz", "zstd", "bzip2", or "plain" for kNone.
const char* compressionName(Compression compression);

}  // namespace gcwindow

#endif  // GCWINDOW_IO_FORMAT_H_
