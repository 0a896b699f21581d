/*
 * Turns an InputFault and its FaultDetail into the words shown to a user, written with snprintf
 * into the caller's buffer. Faults with fixed words set `words` and reach the one write at the
 * end; those that need a number, a name or a compression write their own text and return at once.
 * 2bit record names pass through printable, which escapes control characters.
 */
#include "io/InputFault.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "io/Printable.h"

namespace gcwindow {
namespace {

// "record chr5", or "record number 5" for a record without a name. The
// name is shown as the command line shows a path (io/Printable.h).
std::string recordWords(const FaultDetail& detail) {
  // A record with an empty name is told by its number, counted from 1 in index order.
  if (detail.recordNameSize == 0) {
    return "record number " + std::to_string(detail.record);
  }
  // Only recordNameSize bytes are taken, so the name needs no NUL terminator.
  return "record " +
         printable(std::string_view(detail.recordName, detail.recordNameSize));
}

std::string partWords(const FaultDetail& detail) {
  // Header and index faults name the part; a record fault names the record.
  switch (detail.part) {
    case TwoBitPart::kHeader:
      return "the header";
    case TwoBitPart::kIndex:
      return "the index";
    case TwoBitPart::kRecord:
      break;
  }
  return recordWords(detail);
}

}  // namespace

void describeFault(InputFault fault, const FaultDetail& detail, char* text,
                   std::size_t size) {
  // Starts empty so that kNone writes "" to `text`.
  const char* words = "";
  switch (fault) {
    case InputFault::kNone:
      break;
    case InputFault::kReadError:
      // strerror gives the system's words for the errno of the refused read.
      words = std::strerror(detail.readErrno);
      break;
    case InputFault::kUnsupported:
      // kUnsupported has three wordings, tried in order: compressed 2bit, then a content other
      // than text, then a text compression that is not read.
      if (detail.content == Content::kTwoBit) {
        std::snprintf(text, size,
                      "it is %s-compressed 2bit, and 2bit is only read "
                      "uncompressed",
                      compressionName(detail.compression));
        return;
      }
      if (detail.content != Content::kText) {
        std::snprintf(text, size, "it is %s, and only FASTA and 2bit are read",
                      contentName(detail.content));
        return;
      }
      std::snprintf(text, size,
                    "it is %s-compressed, and only gzip compression is "
                    "supported",
                    compressionName(detail.compression));
      return;
    case InputFault::kTruncated:
      words = "truncated gzip data: the file ends inside a member";
      break;
    case InputFault::kBadChecksum:
      words =
          "corrupt gzip data: a member's CRC or length does not match its "
          "text";
      break;
    case InputFault::kBadData:
      words = "corrupt gzip data: invalid compressed data";
      break;
    case InputFault::kBadHeader:
      words = "corrupt gzip data: invalid member header";
      break;
    case InputFault::kTrailingGarbage:
      // The offset is cast to unsigned long long so that it matches %llu whatever uint64_t is.
      std::snprintf(text, size,
                    "trailing garbage after the last gzip member, at offset "
                    "%llu",
                    static_cast<unsigned long long>(detail.offset));
      return;
    case InputFault::kNeedsRandomAccess:
      words =
          "it is 2bit, which can only be read from a regular file, not from "
          "a pipe";
      break;
    case InputFault::kTwoBitVersion:
      std::snprintf(text, size,
                    "it is 2bit version %llu, and only versions 0 and 1 are "
                    "supported",
                    static_cast<unsigned long long>(detail.version));
      return;
    case InputFault::kTwoBitTruncated:
      // partWords gives "the header", "the index" or the record's words.
      std::snprintf(text, size, "truncated 2bit data: the file ends inside %s",
                    partWords(detail).c_str());
      return;
    case InputFault::kTwoBitPastEnd:
      std::snprintf(text, size,
                    "truncated or corrupt 2bit data: %s is at offset %llu, "
                    "past the end of the file",
                    recordWords(detail).c_str(),
                    static_cast<unsigned long long>(detail.offset));
      return;
    case InputFault::kTwoBitReserved:
      std::snprintf(text, size,
                    "corrupt 2bit data: a reserved field in %s is not zero",
                    partWords(detail).c_str());
      return;
    case InputFault::kTwoBitNBlockPastEnd:
      std::snprintf(text, size,
                    "corrupt 2bit data: an N block of %s runs past its last "
                    "base",
                    recordWords(detail).c_str());
      return;
    case InputFault::kTwoBitNBlocksUnsorted:
      std::snprintf(text, size,
                    "corrupt 2bit data: the N blocks of %s are out of order",
                    recordWords(detail).c_str());
      return;
  }
  // Passing `words` through "%s" keeps any '%' in it from being read as a format; snprintf cuts
  // the text to `size` and NUL-terminates it.
  std::snprintf(text, size, "%s", words);
}

}  // namespace gcwindow
