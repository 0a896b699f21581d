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
  kUnsupported,      // a compression or content that is not read (xz, BAM,
                     // 2bit compressed)
  kTruncated,        // the input ends inside a gzip member
  kBadChecksum,      // a member's CRC or length differs from its text
  kBadData,          // invalid compressed data
  kBadHeader,        // a member's header is not a valid gzip header
  kTrailingGarbage,  // bytes after the last member that start no member
  // 2bit input.
  kNeedsRandomAccess,      // 2bit from a pipe: its records are read by offset
  kTwoBitVersion,          // a version other than 0 or 1
  kTwoBitTruncated,        // the file ends inside what its counts make
  kTwoBitPastEnd,          // a record's offset is past the end of the file
  kTwoBitReserved,         // a reserved field is not zero
  kTwoBitNBlockPastEnd,    // an N block runs past its record's last base
  kTwoBitNBlocksUnsorted,  // an N block starts before the one listed before it
};

// Which part of a 2bit file a fault is in.
enum class TwoBitPart {
  kHeader,
  kIndex,
  kRecord,
};

// What a fault needs besides its kind to be told.
struct FaultDetail {
  int readErrno = 0;                             // kReadError
  Compression compression = Compression::kNone;  // kUnsupported, or
  Content content = Content::kText;              // kUnsupported
  std::uint64_t offset = 0;               // kTrailingGarbage, kTwoBitPastEnd
  std::uint64_t version = 0;              // kTwoBitVersion
  TwoBitPart part = TwoBitPart::kHeader;  // kTwoBitTruncated, kTwoBitReserved
  // The 2bit record a fault is in (part kRecord, and kTwoBitPastEnd,
  // kTwoBitNBlock*): its number in index order from 1, and its name.
  std::uint64_t record = 0;
  std::size_t recordNameSize = 0;
  char recordName[256] = {};
};

// Enough room for any fault's words, a 2bit record's name included.
constexpr std::size_t FAULT_TEXT_BYTES = 1280;

// Writes, NUL-terminated into `text` of `size` bytes, what `fault` means in a
// few words, for instance "truncated gzip data: the file ends inside a
// member"; "" for kNone. A 2bit record's name is written with its control
// characters escaped (\t, \033, ...), so the words stay on one line and
// can't drive a terminal.
void describeFault(InputFault fault, const FaultDetail& detail, char* text,
                   std::size_t size);

}  // namespace gcwindow

#endif  // GCWINDOW_IO_INPUTFAULT_H_
