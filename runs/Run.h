// The runs of gcwindow, one per kind of request (runs/Request.h): each
// checks that there is memory for what it needs, makes it, has the engine
// (engine/RunEngine.h) read the inputs, and returns the results with what
// became of every input. The command line and the Python package call
// these and nothing below them: what a front end adds is how it shows a run
// as it goes (runs/RunWatch.h) and what it does with the results (write
// them through views/, or hand them to Python).
//
// Nothing here prints, exits or throws: a run that can't go ahead comes
// back refused, with the tool's words for why, and every input's fault is
// in its FileOutcome. The words name files as given; a front end that shows
// them on a terminal escapes them (io/Printable.h).
//
// Memory: that of the job run (engine/SurveyJob.h, engine/BreakdownJob.h,
// bias/BiasRun.h), the regions, and the results returned. A run at a time
// per call; calls on several threads run apart.
#ifndef GCWINDOW_RUNS_RUN_H_
#define GCWINDOW_RUNS_RUN_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bias/BiasRun.h"
#include "counts/CountRange.h"
#include "counts/GcHistogram.h"
#include "io/FileOutcome.h"
#include "runs/Request.h"
#include "runs/RunWatch.h"
#include "scan/KernelTable.h"

namespace gcwindow {

// Why a run did not go ahead, or (kSample) why its answer is refused.
struct RunRefusal {
  enum class Kind {
    kNone,
    kArgument,   // what was asked can't be done (a kernel, an expected table)
    kMemory,     // the run needs more memory than is available
    kOpen,       // a file the run needs first could not be opened: `error`
    kRead,       // it could not be read to its end
    kMalformed,  // its text is not what it should be (a BED or report line)
    kOverflow,   // a merged count would pass 2^64 - 1
    kSample,     // sample `sample` asks what the request lacks, or is not
                 // a fragments file: its words are in its results
    kMisfit,     // the inputs don't fit together: a sample aligned to
                 // another genome, a record in two genome files (`path`
                 // is the sample's, or the second genome file's)
  };
  Kind kind = Kind::kNone;
  int error = 0;      // the errno of kOpen
  std::string words;  // the tool's words, without "\t!!"; "" for kSample
  std::string path;   // the file they name; "" for none
  std::size_t sample = 0;

  bool refused() const { return kind != Kind::kNone; }
};

// The record names a BED file gives that no genome file held.
struct UnmetRegions {
  std::string path;                // the BED file, as given
  std::vector<std::string> names;  // in the file's order
};

// The words that say `unmet`'s names: "Regions file PATH names 1 record no
// file holds: NAME", or "... names N records no file holds, the first
// NAME"; "" when it has none.
std::string unmetWords(const UnmetRegions& unmet);

// Whether any of `outcomes` is of an input that could not be opened or was
// not read to its end.
bool anyFailed(const std::vector<FileOutcome>& outcomes);

// The kernel GCWINDOW_KERNEL names, or the fastest this CPU runs when it
// names none. Returns null, with `refusal` saying why (kArgument), when the
// name is unknown or this CPU can't run that kernel.
const ScanKernel* kernelOfEnvironment(RunRefusal* refusal);

// One distribution of a survey's results.
struct Distribution {
  // The input's index among the paths and its path, for kFile and kRecord;
  // 0 and "" for kRegion.
  std::size_t input = 0;
  std::string_view path;
  // The record's (kRecord) or region's (kRegion) name; "" for kFile.
  std::string_view group;
  const CountRange* counts = nullptr;
};

// Receives a survey's distributions when it keeps them by file, record or
// region, in the order the tool's table lists them: inputs in command-line
// order, records in file order, regions in the order of their first line,
// each with every fragment length in the request's order. Called one call
// at a time, from whichever thread has the results.
class DistributionSink {
 public:
  virtual ~DistributionSink() = default;
  // The run has what it needs and is about to read the first input.
  virtual void begin() {}
  virtual void add(const Distribution& part) = 0;
};

struct SurveyResults {
  RunRefusal refusal;
  // kTotal: one histogram per fragment length, in the request's order.
  std::vector<std::unique_ptr<GcHistogram>> totals;
  // What became of each input, by its index.
  std::vector<FileOutcome> outcomes;
  // For each BED file given, the record names it gives that no file held.
  std::vector<UnmetRegions> unmet;

  // The inputs that opened.
  std::size_t filesRead() const;
  // The path index of the last input that opened; outcomes.size() for none.
  std::size_t lastOpened() const;
};

// Counts the windows of `request.paths` as it asks, telling `watch` about
// the inputs; the distributions of a request grouped by file, record or
// region go to `sink` (which may be null otherwise) as they come.
SurveyResults run(const SurveyRequest& request, RunWatch& watch,
                  DistributionSink* sink);

// What the results say of a sample read whole that fits its genome badly
// (when every genome file was read whole), in the tool's words, naming the
// sample as given. With no fragment counted, its answer is no bias: the
// sample failed as an input that could not be read. With fragments
// counted, a warning when more than half of those the filters kept
// (counted, on an unknown record, past a record's end, not A/C/G/T) lie on
// records no genome file holds, and one when more than 1 in 100 of those
// on the genome's records reach beyond their record: the answer stands.
struct SampleNotice {
  enum class Kind { kNothingCounted, kUnknownRecords, kPastEnds };
  Kind kind = Kind::kNothingCounted;
  std::size_t sample = 0;
  std::string words;

  bool failed() const { return kind == Kind::kNothingCounted; }
};

struct BiasRunResults {
  RunRefusal refusal;
  // The run and its results; null when it was refused before reading.
  std::unique_ptr<BiasRun> run;
  // What became of each genome file and each sample, by index.
  std::vector<FileOutcome> genomes;
  std::vector<FileOutcome> samples;
  std::vector<UnmetRegions> unmet;
  // For the samples that fit their genome badly, in sample order; none when
  // the run is refused.
  std::vector<SampleNotice> notices;

  const BiasResults& results() const { return run->results(); }
  // Whether a genome file or sample could not be read whole, or a sample
  // counted nothing.
  bool inputFailed() const;
};

// Measures the GC bias of `request.samples` against `request.genomes`, or,
// with no sample, counts the windows of `request.tableLengths` for an
// expected table; telling `watch` about the genome files and samples. A
// sample that asks what the request lacks (single-end reads without a
// fragment length) or is not a fragments file refuses it (kSample), as
// do genome files holding a record twice and a sample aligned to another
// genome (kMisfit), and an expected table that doesn't fit (kArgument): the
// run's results are kept either way, for the front end to say what it
// read. A run not refused says what its samples' counts suggest (notices).
BiasRunResults run(const BiasRequest& request, RunWatch& watch);

struct MergeResults {
  RunRefusal refusal;
  std::optional<GcHistogram> merged;
};

// Adds up the reports of `request`.
MergeResults run(const MergeRequest& request);

}  // namespace gcwindow

#endif  // GCWINDOW_RUNS_RUN_H_
