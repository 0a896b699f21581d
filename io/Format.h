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
  kText,  // FASTA, or any other text: scanned as it is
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

// Whether `compression` is one this build decodes.
bool isReadable(Compression compression);

// "gzip", "xz", "zstd", "bzip2", or "plain" for kNone.
const char* compressionName(Compression compression);

}  // namespace gcwindow

#endif  // GCWINDOW_IO_FORMAT_H_
