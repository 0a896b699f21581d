// BreakdownJob is the run broken down as a ScanPlan asks (windows kept
// inside records, a distribution per record, several fragment lengths from
// one read, regions masked as N): each input is read whole by one thread
// through a RecordScan of that thread's own, and its results are handed to
// a BreakdownSink in command-line order, one input at a time, so that what
// is written is what one thread writes. A thread that has read an input
// waits for the inputs before it to be handed over: a run holds the results
// of at most one input per thread.
//
// Memory, made at construction: a RecordScan per thread (see RecordScan),
// up to one per input. Runs on a RunEngine.
#ifndef GCWINDOW_SURVEY_BREAKDOWNJOB_H_
#define GCWINDOW_SURVEY_BREAKDOWNJOB_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "scan/KernelTable.h"
#include "survey/RecordScan.h"
#include "survey/RunEngine.h"

namespace gcwindow {

// Receives the results of each input that opened, in command-line order,
// one call at a time, on whichever thread read it.
class BreakdownSink {
 public:
  virtual ~BreakdownSink() = default;
  // Input `index`, named `path`, has been read with `scan`: its
  // fileCounts() or records() are final until this returns.
  virtual void add(std::size_t index, const char* path,
                   const RecordScan& scan) = 0;
};

class BreakdownJob : public RunJob {
 public:
  // Scans as `plan` says with `kernel`, on up to `threads` threads (no more
  // than `inputs`, the number of inputs), handing results to `sink`; the
  // plan's regions and the sink must outlive this object. Short of memory
  // for more RecordScans it works with fewer; throws std::bad_alloc when
  // even one can't be made.
  BreakdownJob(const ScanPlan& plan, const ScanKernel& kernel, unsigned threads,
               std::size_t inputs, BreakdownSink* sink);
  BreakdownJob(const BreakdownJob&) = delete;
  BreakdownJob& operator=(const BreakdownJob&) = delete;

  unsigned threads() const override;
  void read(unsigned worker, InputRun& input) override;

  // For each record name of the exclude (include) regions, whether any
  // input read so far holds a record of that name; empty without them.
  std::vector<bool> excludeMet() const;
  std::vector<bool> includeMet() const;

 private:
  std::vector<bool> metByAny(const std::vector<bool>& (RecordMask::*met)()
                                 const) const;

  BreakdownSink* sink_;
  std::vector<std::unique_ptr<RecordScan>> scans_;
};

}  // namespace gcwindow

#endif  // GCWINDOW_SURVEY_BREAKDOWNJOB_H_
