// The runs behind gcwindow's Python module, in plain C++: each builds the
// job the command line would build for the same question (SurveyJob for a
// plain count, BreakdownJob for records, lengths and regions, BiasRun for
// the GC bias of samples), hands it to a RunEngine, and returns the results
// with what became of every input, for the module to turn into arrays,
// exceptions and warnings. Nothing here counts on its own, prints or touches
// a Python object, so the module calls these with the interpreter's lock
// released, and their threads never wait on it.
//
// Memory: that of the job run (see SurveyJob, BreakdownJob, BiasRun), the
// regions, and the results returned: a histogram per fragment length, or
// each file's (record's) counts from its lowest to its highest G/C count.
// A run at a time per call; calls on several Python threads run apart.
#ifndef GCWINDOW_PYTHON_RUNS_H_
#define GCWINDOW_PYTHON_RUNS_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bias/BiasRun.h"
#include "counts/CountRange.h"
#include "counts/GcHistogram.h"
#include "engine/RunEngine.h"
#include "records/RecordScan.h"
#include "records/RegionSet.h"
#include "scan/KernelTable.h"
#include "survey/Survey.h"

namespace gcwindow {

// The kernel the environment's GCWINDOW_KERNEL names, or the fastest when it
// names none. Returns null, with `refusal` in the tool's words, when the
// name is unknown or this CPU can't run that kernel.
const ScanKernel* kernelFromEnvironment(std::string* refusal);

// What became of each input of a run, by its index. The engine tells
// finished() one input at a time, each input once, so each slot is written
// by one call.
class OutcomeListener : public SurveyListener {
 public:
  explicit OutcomeListener(std::size_t count) : outcomes_(count) {}
  void opening(std::size_t, const char*) override {}
  void finished(std::size_t index, const char*,
                const FileOutcome& outcome) override {
    outcomes_[index] = outcome;
  }
  void reading(std::size_t, const char*) override {}
  void read(std::uint64_t, std::uint64_t) override {}

  std::vector<FileOutcome>& outcomes() { return outcomes_; }

 private:
  std::vector<FileOutcome> outcomes_;
};

// Why a run was refused before any input was read.
struct Refusal {
  enum class Kind {
    kNone,
    kOpen,       // a file could not be opened: `error` is its errno
    kRead,       // a file could not be read whole (a damaged gzip file)
    kMalformed,  // a file's text is not what it should be
  };
  Kind kind = Kind::kNone;
  int error = 0;
  std::string text;  // the tool's words, naming the file
  std::string path;  // the file
};

// The regions a run masks: `exclude`'s, and everything outside `include`'s.
struct RunRegions {
  std::optional<RegionSet> exclude;
  std::optional<RegionSet> include;

  // Reads the BED files `excludePath` and `includePath` (either may be
  // null). Returns false, with `refusal` saying why, when one can't be read
  // or is malformed. Throws std::bad_alloc.
  bool load(const char* excludePath, const char* includePath, Refusal* refusal);

  const RegionSet* excludeSet() const { return exclude ? &*exclude : nullptr; }
  const RegionSet* includeSet() const { return include ? &*include : nullptr; }
};

// The record names of `regions` that `met` (by record number) says no input
// held, in the regions' order.
std::vector<std::string> unmetNames(const RegionSet& regions,
                                    const std::vector<bool>& met);

// A plain run: every window of every input counted into one histogram.
struct PlainResult {
  std::unique_ptr<GcHistogram> histogram;
  std::vector<FileOutcome> outcomes;  // by input
};

// Counts the windows of `fragLen` in the files `paths` ("-": standard input)
// on up to `threads` threads (1 or more) with `kernel`. Throws
// std::bad_alloc when the run's buffers can't be had.
PlainResult runPlain(const std::vector<std::string>& paths, int fragLen,
                     unsigned threads, const ScanKernel& kernel);

// What a breakdown keeps: one distribution per fragment length over every
// input, or one per input, or one per record of each input.
enum class Grouping { kNone, kFile, kRecord };

// The counts of one input, or of one of its records, at one fragment length.
struct Distribution {
  std::size_t input = 0;  // its index among the paths
  std::string record;     // the record's name, with Grouping::kRecord
  CountRange counts;
};

struct BreakdownResult {
  // Grouping::kNone: one histogram per length of the plan, in its order.
  std::vector<std::unique_ptr<GcHistogram>> totals;
  // Grouping::kFile, kRecord: each input that opened, in command-line order;
  // for each, its records in file order (kRecord); for each, every length of
  // the plan in order, as the tool's table lists them.
  std::vector<Distribution> parts;
  std::vector<FileOutcome> outcomes;  // by input
  // The record names of the regions that no input held.
  std::vector<std::string> excludeUnmet;
  std::vector<std::string> includeUnmet;
};

// Counts the files `paths` as `plan` says (its regions must outlive the
// call), grouped as `grouping` asks, on up to `threads` threads. `plan`'s
// byRecord must be set for Grouping::kRecord. Throws std::bad_alloc.
BreakdownResult runBreakdown(const std::vector<std::string>& paths,
                             const ScanPlan& plan, Grouping grouping,
                             unsigned threads, const ScanKernel& kernel);

// The GC bias of samples against genome files.
struct ObservedResult {
  std::unique_ptr<BiasRun> run;  // its results() hold the bias
  std::vector<FileOutcome> genomes;
  std::vector<FileOutcome> samples;
  std::vector<std::string> excludeUnmet;
  std::vector<std::string> includeUnmet;
};

// Runs every phase of a BiasRun of `samples` against `genomes` on up to
// `threads` threads; `settings`' regions must outlive the call. Throws
// std::bad_alloc.
ObservedResult runObserved(const std::vector<std::string>& samples,
                           const std::vector<std::string>& genomes,
                           const BiasSettings& settings, unsigned threads,
                           const ScanKernel& kernel);

// The errno whose words (std::strerror) are `text`, or 0 for none: a
// sample's reader gives an open failure in words only.
int errnoOfText(const std::string& text);

}  // namespace gcwindow

#endif  // GCWINDOW_PYTHON_RUNS_H_
