#include "runs/ReportMerge.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "io/ByteSource.h"
#include "io/InputFile.h"

namespace gcwindow {
namespace {

// The sum of the reports read so far.
struct Sum {
  std::optional<GcHistogram> histogram;
  std::uint64_t reports = 0;
};

// Adds `report` to `sum`. Returns false with `*problem` set when its length
// is not the first report's or a count would overflow.
bool add(GcHistogram&& report, Sum* sum, MergeProblem* problem) {
  ++sum->reports;
  if (!sum->histogram) {
    sum->histogram = std::move(report);
    return true;
  }
  if (report.fragLen() != sum->histogram->fragLen()) {
    problem->kind = MergeProblem::Kind::kLengths;
    problem->firstLength = sum->histogram->fragLen();
    problem->length = report.fragLen();
    return false;
  }
  if ((*sum->histogram += report) == GcHistogram::AddStatus::kOverflow) {
    std::size_t gc = 0;
    while ((*sum->histogram)[gc] <= UINT64_MAX - report[gc]) ++gc;
    problem->kind = MergeProblem::Kind::kOverflow;
    problem->gc = gc;
    return false;
  }
  return true;
}

// Says in `*problem` why the report that `parser` read from line
// `firstLine` + 1 of its file on is not one.
void notAReport(const ReportParser& parser, std::uint64_t firstLine,
                MergeProblem* problem) {
  problem->kind = MergeProblem::Kind::kNotAReport;
  problem->line = firstLine + parser.error().line;
  problem->text = parser.error().what;
}

// Reads report `index` at `path` through `input` and adds it to `sum`;
// standard input may hold several reports one after another, each added.
// Returns false with `*problem` set. A report of another length than the
// first is refused as soon as its header is read.
bool readReports(std::size_t index, const char* path, InputFile& input,
                 Sum* sum, MergeProblem* problem) {
  problem->report = index;
  const bool several = std::strcmp(path, STDIN_PATH) == 0;
  if (several) {
    input.open(ByteSource::ofDescriptor(STDIN_FILENO));
  } else if (!input.open(path)) {
    problem->kind = MergeProblem::Kind::kOpen;
    problem->error = errno;
    return false;
  }
  const auto differs = [&](int length) {
    if (!sum->histogram || length < 0 || length == sum->histogram->fragLen()) {
      return false;
    }
    problem->kind = MergeProblem::Kind::kLengths;
    problem->firstLength = sum->histogram->fragLen();
    problem->length = length;
    return true;
  };
  std::optional<ReportParser> parser(std::in_place);
  std::uint64_t linesBefore = 0;  // of the reports of the text before it
  bool started = false;           // the parser has been given bytes
  const char* block = nullptr;
  std::size_t size = 0;
  while (!parser->failed() && input.nextBlock(&block, &size)) {
    while (size > 0) {
      const std::size_t used = several ? parser->feedOne(block, size)
                                       : (parser->feed(block, size), size);
      started = true;
      block += used;
      size -= used;
      if (differs(parser->fragLen())) return false;
      if (parser->failed() || !several || !parser->whole()) break;
      // A whole report: the text may go on with the next one.
      const std::uint64_t lines = parser->linesRead();
      std::optional<GcHistogram> report = parser->finish();
      if (!add(std::move(*report), sum, problem)) return false;
      linesBefore += lines;
      parser.emplace();
      started = false;
    }
  }
  // A fault cuts the text short, and the parser would only say that it
  // ended too soon: the fault is the cause. Garbage before it is not.
  if (!parser->failed() && input.fault() != InputFault::kNone) {
    problem->kind = MergeProblem::Kind::kRead;
    problem->text = input.faultText();
    return false;
  }
  // Standard input may end right after a whole report.
  if (several && !started && !parser->failed() && sum->reports > 0 &&
      linesBefore > 0) {
    return true;
  }
  std::optional<GcHistogram> report = parser->finish();
  if (!report) {
    notAReport(*parser, linesBefore, problem);
    return false;
  }
  if (differs(report->fragLen())) return false;
  return add(std::move(*report), sum, problem);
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
    Sum sum;
    for (; at < count; ++at) {
      if (!readReports(at, paths[at], input, &sum, problem)) {
        return std::nullopt;
      }
    }
    sum.histogram->filesRead = sum.reports;
    return std::move(sum.histogram);
  } catch (const std::bad_alloc&) {
    *problem = MergeProblem();
    problem->kind = MergeProblem::Kind::kOutOfMemory;
    problem->report = at < count ? at : 0;
    return std::nullopt;
  }
}

}  // namespace gcwindow
