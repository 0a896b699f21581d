/*
 * Runs each question asked of the Python module on a RunEngine and hands back its results together
 * with what became of every input. runPlain counts every window into one histogram, runBreakdown
 * feeds a BreakdownJob whose KeepingSink files each input's counts into a BreakdownResult, and
 * runObserved drives a BiasRun with one OutcomeListener for its genomes and one for its samples.
 * Region sets are read first through RunRegions::load. After a run, unmetNames turns the job's
 * per-record "met" flags into the region names no input held.
 */
#include "python/Runs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "bias/BiasJob.h"
#include "engine/BreakdownJob.h"
#include "engine/SurveyJob.h"

namespace gcwindow {
namespace {

// The pointers borrow each string's buffer, so they stay valid only while `paths` lives unchanged;
// runOnEngine keeps both alive for the whole run.
std::vector<const char*> pathPointers(const std::vector<std::string>& paths) {
  std::vector<const char*> pointers;
  pointers.reserve(paths.size());
  for (const std::string& path : paths) pointers.push_back(path.c_str());
  return pointers;
}

// Runs `job` over `paths` on `threads` threads; what became of each input.
std::vector<FileOutcome> runOnEngine(RunJob& job,
                                     const std::vector<std::string>& paths,
                                     unsigned threads) {
  RunEngine engine(threads);
  engine.reserveInputs(paths.size());
  const std::vector<const char*> pointers = pathPointers(paths);
  OutcomeListener listener(paths.size());
  engine.run(job, pointers.data(), pointers.size(), listener);
  // outcomes() returns a reference, so the move takes the vector out of the listener instead of
  // copying it; the listener is dropped right after.
  return std::move(listener.outcomes());
}

// Keeps each input's results as the table of --by or --lengths would list
// them, or adds them up into one histogram per length.
class KeepingSink : public BreakdownSink {
 public:
  KeepingSink(const ScanPlan& plan, Grouping grouping, BreakdownResult* result)
      : plan_(plan), grouping_(grouping), result_(result) {
    // Only an ungrouped breakdown adds into totals, one histogram per fragment length in the
    // plan's order, so that totals[l] lines up with scan.fileCounts(l) in add().
    if (grouping == Grouping::kNone) {
      for (const int fragLen : plan.fragLens) {
        result->totals.push_back(std::make_unique<GcHistogram>(fragLen));
      }
    }
  }

  // Called with an input's finished scan: with lengths {100, 200}, kFile appends two parts for
  // that input and kRecord appends two per record, each record's lengths kept together.
  void add(std::size_t index, const char*, const RecordScan& scan) override {
    const std::size_t lengths = plan_.fragLens.size();
    switch (grouping_) {
      case Grouping::kNone:
        for (std::size_t l = 0; l < lengths; ++l) {
          addCountRange(scan.fileCounts(l), result_->totals[l].get());
          // filesRead is counted on each length's histogram, so every total says how many inputs
          // went into it.
          ++result_->totals[l]->filesRead;
        }
        return;
      case Grouping::kFile:
        for (std::size_t l = 0; l < lengths; ++l) {
          result_->parts.push_back({index, std::string(), scan.fileCounts(l)});
        }
        return;
      case Grouping::kRecord:
        for (const RecordCounts& record : scan.records()) {
          for (std::size_t l = 0; l < lengths; ++l) {
            result_->parts.push_back({index, record.name, record.byLength[l]});
          }
        }
        return;
    }
  }

 private:
  const ScanPlan& plan_;
  const Grouping grouping_;
  BreakdownResult* result_;
};

}  // namespace

const ScanKernel* kernelFromEnvironment(std::string* refusal) {
  const char* name = std::getenv("GCWINDOW_KERNEL");
  std::string why;
  const ScanKernel* kernel = chooseKernel(name, &why);
  // A refusal is built only when no kernel was chosen, prefixing chooseKernel's reason with the
  // variable's setting.
  if (kernel == nullptr)
    *refusal = std::string("GCWINDOW_KERNEL=") + name + why;
  return kernel;
}

bool RunRegions::load(const char* excludePath, const char* includePath,
                      Refusal* refusal) {
  // Reads one optional set; a null path leaves it empty and succeeds. On failure the set is reset,
  // so a half-read set is never used.
  const auto loadOne = [refusal](const char* path,
                                 std::optional<RegionSet>* regions) {
    if (path == nullptr) return true;
    regions->emplace();
    int openErrno = 0;
    if (loadRegions(path, &**regions, &refusal->text, &openErrno)) return true;
    // A malformed line is known to the regions; else the file could not be
    // opened, or not read to its end.
    refusal->error = openErrno;
    refusal->path = path;
    // An errno from opening means the file never opened; without one, an error line recorded by
    // the regions means bad text; otherwise the read stopped before its end.
    refusal->kind = openErrno != 0                 ? Refusal::Kind::kOpen
                    : (*regions)->errorLine() != 0 ? Refusal::Kind::kMalformed
                                                   : Refusal::Kind::kRead;
    regions->reset();
    return false;
  };
  // The && stops at the first refusal: a bad exclude file means the include file is never read,
  // while a good exclude set stays loaded when the include file fails.
  return loadOne(excludePath, &exclude) && loadOne(includePath, &include);
}

std::vector<std::string> unmetNames(const RegionSet& regions,
                                    const std::vector<bool>& met) {
  std::vector<std::string> names;
  // `met` is indexed by record number, so names come out in the regions' record order, and only
  // ids below met.size() are looked at.
  for (std::size_t id = 0; id < met.size(); ++id) {
    if (!met[id]) names.push_back(regions.recordName(id));
  }
  return names;
}

PlainResult runPlain(const std::vector<std::string>& paths, int fragLen,
                     unsigned threads, const ScanKernel& kernel) {
  PlainResult result;
  result.histogram = std::make_unique<GcHistogram>(fragLen);
  SurveySettings settings;
  settings.threads = threads;
  SurveyJob job(result.histogram.get(), kernel, settings);
  result.outcomes = runOnEngine(job, paths, threads);
  return result;
}

BreakdownResult runBreakdown(const std::vector<std::string>& paths,
                             const ScanPlan& plan, Grouping grouping,
                             unsigned threads, const ScanKernel& kernel) {
  BreakdownResult result;
  KeepingSink sink(plan, grouping, &result);
  BreakdownJob job(plan, kernel, threads, paths.size(), &sink);
  result.outcomes = runOnEngine(job, paths, threads);
  // A set's unmet names are asked for only when the plan masks with that set; the job's flags
  // cover every input of the run.
  if (plan.exclude != nullptr) {
    result.excludeUnmet = unmetNames(*plan.exclude, job.excludeMet());
  }
  if (plan.include != nullptr) {
    result.includeUnmet = unmetNames(*plan.include, job.includeMet());
  }
  return result;
}

ObservedResult runObserved(const std::vector<std::string>& samples,
                           const std::vector<std::string>& genomes,
                           const BiasSettings& settings, unsigned threads,
                           const ScanKernel& kernel) {
  ObservedResult result;
  result.run = std::make_unique<BiasRun>(samples, genomes, settings, kernel);
  // One engine serves every phase of the bias run, and each listener collects the outcomes of its
  // own list of files.
  RunEngine engine(threads);
  OutcomeListener genomeListener(genomes.size());
  OutcomeListener sampleListener(samples.size());
  runBiasOnEngine(engine, *result.run, genomeListener, sampleListener);
  result.genomes = std::move(genomeListener.outcomes());
  result.samples = std::move(sampleListener.outcomes());
  const BiasResults& results = result.run->results();
  if (settings.exclude != nullptr) {
    // regionsMet takes true for the exclude set and false for the include set, sized by that set's
    // record count.
    result.excludeUnmet =
        unmetNames(*settings.exclude,
                   results.regionsMet(true, settings.exclude->recordCount()));
  }
  if (settings.include != nullptr) {
    result.includeUnmet =
        unmetNames(*settings.include,
                   results.regionsMet(false, settings.include->recordCount()));
  }
  return result;
}

int errnoOfText(const std::string& text) {
  // errno values are small; 4096 is past every one Linux defines. The
  // reentrant strerror_r, since other runs may be saying theirs meanwhile.
  char buffer[256];
  for (int error = 1; error < 4096; ++error) {
    // Compared against a std::string, this is the strerror_r that returns char*, which may point
    // into `buffer` or at a fixed message; the first error whose words match wins.
    if (text == ::strerror_r(error, buffer, sizeof buffer)) return error;
  }
  return 0;
}

}  // namespace gcwindow
