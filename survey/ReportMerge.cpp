#include "survey/ReportMerge.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "io/ByteSource.h"
#include "io/InputFile.h"

namespace gcwindow {
namespace {

// Reads report `index` at `path` through `input`. Returns its histogram, or
// nothing with `*problem` set. `fragLen` is the first report's when this is
// a later one (-1 for the first): a report of another length is refused as
// soon as its header is read (the parser gives -1 before).
std::optional<GcHistogram> readReport(std::size_t index, const char* path,
                                      InputFile& input, int fragLen,
                                      MergeProblem* problem) {
  problem->report = index;
  if (std::strcmp(path, STDIN_PATH) == 0) {
    input.open(ByteSource::ofDescriptor(STDIN_FILENO));
  } else if (!input.open(path)) {
    problem->kind = MergeProblem::Kind::kOpen;
    problem->error = errno;
    return std::nullopt;
  }
  const auto differs = [&](int length) {
    if (fragLen < 0 || length < 0 || length == fragLen) return false;
    problem->kind = MergeProblem::Kind::kLengths;
    problem->firstLength = fragLen;
    problem->length = length;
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
    problem->kind = MergeProblem::Kind::kRead;
    problem->text = input.faultText();
    return std::nullopt;
  }
  std::optional<GcHistogram> histogram = parser.finish();
  if (!histogram) {
    problem->kind = MergeProblem::Kind::kNotAReport;
    problem->line = parser.error().line;
    problem->text = parser.error().what;
    return std::nullopt;
  }
  if (differs(histogram->fragLen())) return std::nullopt;
  return histogram;
}

}  // namespace

std::optional<GcHistogram> mergeReports(const char* const* paths,
                                        std::size_t count,
                                        MergeProblem* problem) {
  *problem = MergeProblem();
  std::size_t at = 0;
  try {
    InputFile input;
    // Reports are small: decompressing one on a second thread gains nothing.
    input.setDecompressionThread(false);
    std::optional<GcHistogram> sum;
    for (; at < count; ++at) {
      std::optional<GcHistogram> report =
          readReport(at, paths[at], input, sum ? sum->fragLen() : -1, problem);
      if (!report) return std::nullopt;
      if (!sum) {
        sum = std::move(report);
        continue;
      }
      if ((*sum += *report) == GcHistogram::AddStatus::kOverflow) {
        std::size_t gc = 0;
        while ((*sum)[gc] <= UINT64_MAX - (*report)[gc]) ++gc;
        problem->kind = MergeProblem::Kind::kOverflow;
        problem->gc = gc;
        return std::nullopt;
      }
    }
    sum->filesRead = count;
    return sum;
  } catch (const std::bad_alloc&) {
    *problem = MergeProblem();
    problem->kind = MergeProblem::Kind::kOutOfMemory;
    problem->report = at < count ? at : 0;
    return std::nullopt;
  }
}

}  // namespace gcwindow
