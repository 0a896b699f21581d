#include "cli/Merge.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "cli/Messages.h"
#include "io/ByteSource.h"
#include "io/InputFile.h"

namespace gcwindow {
namespace {

// Reads the report at `path` through `input`. Returns its histogram, or
// nothing after one line on `err`. `firstPath` and `fragLen` are those of
// the first report when this is a later one (`fragLen` -1 for the first):
// a report of another length is refused as soon as its header is read
// (the parser gives -1 before).
std::optional<GcHistogram> readReport(const char* path, InputFile& input,
                                      const char* firstPath, int fragLen,
                                      std::FILE* err) {
  const std::string shown = printable(path);
  if (std::strcmp(path, "-") == 0) {
    input.open(ByteSource::ofDescriptor(STDIN_FILENO));
  } else if (!input.open(path)) {
    std::fprintf(err, "\t!!Could not merge %s: %s\n", shown.c_str(),
                 std::strerror(errno));
    return std::nullopt;
  }
  const auto differs = [&](int length) {
    if (fragLen < 0 || length < 0 || length == fragLen) return false;
    std::fprintf(err,
                 "\t!!Reports of different fragment lengths: %s has %d, %s "
                 "has %d\n",
                 printable(firstPath).c_str(), fragLen, shown.c_str(), length);
    return true;
  };
  ReportParser parser;
  bool parsed = true;
  const char* block = nullptr;
  std::size_t size = 0;
  while (parsed && input.nextBlock(&block, &size)) {
    parsed = parser.feed(block, size);
    if (differs(parser.fragLen())) return std::nullopt;
  }
  // A fault cuts the text short, and the parser would only say that it
  // ended too soon: the fault is the cause. Garbage before it is not.
  if (parsed && input.fault() != InputFault::kNone) {
    std::fprintf(err, "\t!!Could not merge %s: %s\n", shown.c_str(),
                 input.faultText());
    return std::nullopt;
  }
  std::optional<GcHistogram> histogram = parser.finish();
  if (!histogram) {
    const ReportError& error = parser.error();
    std::fprintf(
        err,
        "\t!!Could not merge %s: not a gcwindow report at line %" PRIu64
        ": %s\n",
        shown.c_str(), error.line, error.what.c_str());
    return std::nullopt;
  }
  if (differs(histogram->fragLen())) return std::nullopt;
  return histogram;
}

}  // namespace

std::optional<GcHistogram> mergeReports(char* const* paths, std::size_t count,
                                        std::FILE* err) {
  std::size_t at = 0;
  try {
    InputFile input;
    // Reports are small: decompressing one on a second thread gains nothing.
    input.setDecompressionThread(false);
    std::optional<GcHistogram> sum;
    for (; at < count; ++at) {
      std::optional<GcHistogram> report = readReport(
          paths[at], input, paths[0], sum ? sum->fragLen() : -1, err);
      if (!report) return std::nullopt;
      if (!sum) {
        sum = std::move(report);
        continue;
      }
      if ((*sum += *report) == GcHistogram::AddStatus::kOverflow) {
        std::size_t gc = 0;
        while ((*sum)[gc] <= UINT64_MAX - (*report)[gc]) ++gc;
        std::fprintf(err,
                     "\t!!Could not merge %s: the fragments with %zu G/C "
                     "bases would add up past 2^64 - 1\n",
                     printable(paths[at]).c_str(), gc);
        return std::nullopt;
      }
    }
    sum->filesRead = count;
    return sum;
  } catch (const std::bad_alloc&) {
    std::fprintf(err,
                 "\t!!Could not merge %s: it needs more memory than is "
                 "available\n",
                 printable(paths[at < count ? at : 0]).c_str());
    return std::nullopt;
  }
}

}  // namespace gcwindow
