// BreakdownJob is the run broken down as a ScanPlan asks (windows kept
// inside records, a distribution per record, several fragment lengths from
// one read, regions masked as N): each input is read by one thread through
// a RecordScan of that thread's own, and its results are handed to a
// BreakdownSink in command-line order, one input at a time, so that what
// is written is what one thread writes. A thread that has read an input
// waits for the inputs before it to be handed over: a run holds the results
// of at most one input per thread.
//
// An input is read whole, but for a gzip file that is not BGZF and large
// enough to cut: its opener reads it with a GzipRecordStream, whose pieces
// every thread with nothing else to do helps to inflate, the records coming
// to the opener's RecordScan in order. When the stream is in doubt, what
// the scan took is dropped and the file is read whole, as one thread reads
// it; its bytes are told once it is read.
//
// Memory, made at construction: a RecordScan per thread (see RecordScan),
// up to one per input; with two threads or more, a GzipStreamShare (its
// pool, GzipRecordStream::POOL_BYTES, and 3.4 MiB per thread). Runs on a
// RunEngine.
#ifndef GCWINDOW_ENGINE_BREAKDOWNJOB_H_
#define GCWINDOW_ENGINE_BREAKDOWNJOB_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/GzipStreamShare.h"
#include "engine/RunEngine.h"
#include "io/GzipPieces.h"
#include "records/RecordScan.h"
#include "scan/KernelTable.h"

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
  // plan's regions and the sink must outlive this object. A gzip file is
  // cut as `gzipPieces` says. Short of memory for more RecordScans it works
  // with fewer, and without a stream it reads every file whole; throws
  // std::bad_alloc when even one RecordScan can't be made.
  BreakdownJob(const ScanPlan& plan, const ScanKernel& kernel, unsigned threads,
               std::size_t inputs, BreakdownSink* sink,
               const GzipPieceSettings& gzipPieces = {});
  BreakdownJob(const BreakdownJob&) = delete;
  BreakdownJob& operator=(const BreakdownJob&) = delete;
  ~BreakdownJob() override;

  unsigned threads() const override;
  bool opensInputs(unsigned worker) const override;
  void read(unsigned worker, InputRun& input) override;

  // For each record name of the exclude (include) regions, whether any
  // input read so far holds a record of that name; empty without them.
  std::vector<bool> excludeMet() const;
  std::vector<bool> includeMet() const;

  // Grouped by region: hands `take` the counts of every input, added up,
  // for each label of the include regions in order, each fragment length of
  // the plan in order. Call once the run is over.
  void regionCounts(const std::function<void(std::string_view label,
                                             const CountRange&)>& take) const;

  // The files read in pieces so far (not read whole after all).
  std::size_t filesInPieces() const {
    return stream_ != nullptr ? stream_->filesRead() : 0;
  }

 private:
  std::vector<bool> metByAny(const std::vector<bool>& (RecordMask::*met)()
                                 const) const;

  bool readInPieces(unsigned worker, InputRun& input, FileOutcome* outcome);

  BreakdownSink* sink_;
  const RegionSet* labels_;  // the include regions, grouped by region
  std::vector<std::unique_ptr<RecordScan>> scans_;
  // Lent to the thread that opens a gzip file large enough to cut.
  std::unique_ptr<GzipStreamShare> stream_;
};

}  // namespace gcwindow

#endif  // GCWINDOW_ENGINE_BREAKDOWNJOB_H_
