// Why an input's text ended before the end of its bytes, and the words that
// tell a user so: every fault of every decoder is named and worded here.
#ifndef GCWINDOW_IO_INPUTFAULT_H_
#define GCWINDOW_IO_INPUTFAULT_H_

#include <cstddef>
#include <cstdint>

#include "io/Format.h"

namespace gcwindow {

enum class InputFault {
  kNone,             // the whole input was read
  kReadError,        // the system refused a read (a directory, an I/O error)
  kUnsupported,      // a compression or content that is not read (xz, BAM)
  kTruncated,        // the input ends inside a gzip member
  kBadChecksum,      // a member's CRC or length differs from its text
  kBadData,          // invalid compressed data
  kBadHeader,        // a member's header is not a valid gzip header
  kTrailingGarbage,  // bytes after the last member that start no member
};

// What a fault needs besides its kind to be told.
struct FaultDetail {
  int readErrno = 0;                             // kReadError
  Compression compression = Compression::kNone;  // kUnsupported, or
  Content content = Content::kText;              // kUnsupported
  std::uint64_t offset = 0;                      // kTrailingGarbage
};

// Writes, NUL-terminated into `text` of `size` bytes, what `fault` means in a
// few words, for instance "truncated gzip data: the file ends inside a
// member"; "" for kNone.
void describeFault(InputFault fault, const FaultDetail& detail, char* text,
                   std::size_t size);

}  // namespace gcwindow

#endif  // GCWINDOW_IO_INPUTFAULT_H_
