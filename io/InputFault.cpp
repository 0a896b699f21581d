#include "io/InputFault.h"

#include <cstdio>
#include <cstring>

namespace gcwindow {

void describeFault(InputFault fault, const FaultDetail& detail, char* text,
                   std::size_t size) {
  const char* words = "";
  switch (fault) {
    case InputFault::kNone:
      break;
    case InputFault::kReadError:
      words = std::strerror(detail.readErrno);
      break;
    case InputFault::kUnsupported:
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
      std::snprintf(text, size,
                    "trailing garbage after the last gzip member, at offset "
                    "%llu",
                    static_cast<unsigned long long>(detail.offset));
      return;
  }
  std::snprintf(text, size, "%s", words);
}

}  // namespace gcwindow
