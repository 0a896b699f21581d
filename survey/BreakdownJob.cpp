#include "survey/BreakdownJob.h"

#include <algorithm>
#include <new>

#include "survey/WholeRead.h"

namespace gcwindow {

BreakdownJob::BreakdownJob(const ScanPlan& plan, const ScanKernel& kernel,
                           unsigned threads, std::size_t inputs,
                           BreakdownSink* sink)
    : sink_(sink) {
  const std::size_t wanted =
      std::max<std::size_t>(1, std::min<std::size_t>(threads, inputs));
  scans_.reserve(wanted);
  scans_.push_back(std::make_unique<RecordScan>(plan, kernel));
  try {
    while (scans_.size() < wanted) {
      scans_.push_back(std::make_unique<RecordScan>(plan, kernel));
    }
  } catch (const std::bad_alloc&) {
    // Short of memory for more, the run scans its files on fewer threads,
    // with the same counts.
  }
}

unsigned BreakdownJob::threads() const {
  return static_cast<unsigned>(scans_.size());
}

void BreakdownJob::read(unsigned worker, InputRun& input) {
  RecordScan& scan = *scans_[worker];
  const FileOutcome outcome = readWhole(scan, input);
  // Results are handed over in command-line order; the file is closed first,
  // so that an input that waits holds no descriptor.
  input.closeFile();
  input.waitForTurn();
  sink_->add(input.index(), input.path(), scan);
  input.finish(outcome);
}

std::vector<bool> BreakdownJob::metByAny(
    const std::vector<bool>& (RecordMask::*met)() const) const {
  std::vector<bool> any = (scans_[0]->mask().*met)();
  for (const auto& scan : scans_) {
    const std::vector<bool>& some = (scan->mask().*met)();
    for (std::size_t id = 0; id < any.size(); ++id) {
      if (some[id]) any[id] = true;
    }
  }
  return any;
}

std::vector<bool> BreakdownJob::excludeMet() const {
  return metByAny(&RecordMask::excludeMet);
}

std::vector<bool> BreakdownJob::includeMet() const {
  return metByAny(&RecordMask::includeMet);
}

}  // namespace gcwindow
