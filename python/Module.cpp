// gcwindow._gcwindow: the compiled half of the Python package gcwindow. It
// turns Python arguments into the runs of python/Runs.h, runs them with the
// interpreter's lock released, and hands back the counts as numpy uint64
// arrays and what became of each input as plain tuples; gcwindow/__init__.py
// checks the arguments, raises or warns, and builds the public results.
//
// Every function returns a dict. Its "refusal" is None, or (kind, errno,
// text, path) when the call was refused before any input was read: kind is
// "open" (errno says why), "read", "malformed", "overflow", "argument" or
// "memory"; text is the tool's words and path the file they name (None
// when they name none), as bytes. An input's outcome is (opened, errno,
// fault, crlf): fault is the tool's words for why its text ended early, b""
// when it did not.
//
// The histogram of a plain count is handed to numpy without a copy: the
// array's base owns it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "counts/BiasBins.h"
#include "counts/FragmentTally.h"
#include "io/SampleReader.h"
#include "python/Runs.h"
#include "runs/ReportMerge.h"
#include "views/BiasTable.h"

namespace py = pybind11;

namespace gcwindow {
namespace {

using Counts = py::array_t<std::uint64_t>;

// The array of `histogram`'s counts, owning it.
Counts arrayOwning(std::unique_ptr<GcHistogram> histogram) {
  GcHistogram* owned = histogram.release();
  py::capsule base(owned, [](void* p) { delete static_cast<GcHistogram*>(p); });
  return Counts({static_cast<py::ssize_t>(owned->size())}, owned->counts(),
                base);
}

// The fragLen + 1 counts of `range`, zeros included.
Counts arrayOf(const CountRange& range) {
  Counts counts(static_cast<py::ssize_t>(range.fragLen) + 1);
  std::uint64_t* data = counts.mutable_data();
  std::fill(data, data + counts.size(), std::uint64_t{0});
  std::copy(range.counts.begin(), range.counts.end(), data + range.first);
  return counts;
}

py::tuple refusalOf(const char* kind, int error, const std::string& text,
                    const std::string* path) {
  return py::make_tuple(
      kind, error, py::bytes(text),
      path != nullptr ? py::object(py::bytes(*path)) : py::object(py::none()));
}

py::dict refused(const char* kind, int error, const std::string& text,
                 const std::string* path = nullptr) {
  py::dict result;
  result["refusal"] = refusalOf(kind, error, text, path);
  return result;
}

py::dict refused(const Refusal& refusal) {
  const char* kind = refusal.kind == Refusal::Kind::kOpen   ? "open"
                     : refusal.kind == Refusal::Kind::kRead ? "read"
                                                            : "malformed";
  return refused(kind, refusal.error, refusal.text, &refusal.path);
}

py::list outcomesOf(const std::vector<FileOutcome>& outcomes) {
  py::list list;
  for (const FileOutcome& outcome : outcomes) {
    list.append(py::make_tuple(outcome.opened, outcome.openErrno,
                               py::bytes(outcome.faultText),
                               outcome.crlfLineEnds));
  }
  return list;
}

py::list namesOf(const std::vector<std::string>& names) {
  py::list list;
  for (const std::string& name : names) list.append(py::bytes(name));
  return list;
}

std::string outOfMemory(const std::vector<int>& fragLens) {
  const int longest = *std::max_element(fragLens.begin(), fragLens.end());
  return "Fragment length " + std::to_string(longest) +
         " needs more memory than is available";
}

unsigned threadsOf(unsigned threads) {
  return threads == 0 ? availableCpus() : std::min(threads, MAX_THREADS);
}

// The kernel the environment asks for; null after setting `refusal`.
const ScanKernel* chosenKernel(std::optional<py::dict>* refusal) {
  std::string words;
  const ScanKernel* kernel = kernelFromEnvironment(&words);
  if (kernel == nullptr) *refusal = refused("argument", 0, words);
  return kernel;
}

// count(paths, fragment_lengths, grouping, within_records, exclude, include,
// threads): the windows of `paths` at each length (one or more), kept as
// `grouping` says: "total", "file" or "record". Returns "totals" (one array
// per length), or "parts" ((input index, record name or None, array) in the
// tool's table order), with "outcomes" and "unmet" ((BED path, record names
// no input held) for each regions file).
py::dict count(const std::vector<std::string>& paths,
               const std::vector<int>& fragLens, const std::string& grouping,
               bool withinRecords, const std::optional<std::string>& exclude,
               const std::optional<std::string>& include, unsigned threads) {
  if (fragLens.empty()) throw py::value_error("No fragment length");
  std::optional<py::dict> refusal;
  const ScanKernel* kernel = chosenKernel(&refusal);
  if (kernel == nullptr) return *refusal;
  const Grouping keep = grouping == "file"     ? Grouping::kFile
                        : grouping == "record" ? Grouping::kRecord
                                               : Grouping::kNone;
  const bool plain = keep == Grouping::kNone && fragLens.size() == 1 &&
                     !withinRecords && !exclude && !include;
  RunRegions regions;
  Refusal regionsRefusal;
  bool regionsRead = true;
  bool memoryShort = false;
  PlainResult plainResult;
  BreakdownResult breakdown;
  {
    py::gil_scoped_release release;
    try {
      regionsRead =
          regions.load(exclude ? exclude->c_str() : nullptr,
                       include ? include->c_str() : nullptr, &regionsRefusal);
      if (regionsRead && plain) {
        plainResult = runPlain(paths, fragLens[0], threadsOf(threads), *kernel);
      } else if (regionsRead) {
        ScanPlan plan;
        plan.fragLens = fragLens;
        plan.byRecord = keep == Grouping::kRecord;
        plan.withinRecords = withinRecords || plan.byRecord;
        plan.exclude = regions.excludeSet();
        plan.include = regions.includeSet();
        breakdown =
            runBreakdown(paths, plan, keep, threadsOf(threads), *kernel);
      }
    } catch (const std::bad_alloc&) {
      memoryShort = true;
    }
  }
  if (memoryShort) return refused("memory", 0, outOfMemory(fragLens));
  if (!regionsRead) return refused(regionsRefusal);
  py::dict result;
  result["refusal"] = py::none();
  py::list totals;
  py::list parts;
  if (plain) {
    totals.append(arrayOwning(std::move(plainResult.histogram)));
    result["outcomes"] = outcomesOf(plainResult.outcomes);
  } else {
    for (std::unique_ptr<GcHistogram>& total : breakdown.totals) {
      totals.append(arrayOwning(std::move(total)));
    }
    for (const Distribution& part : breakdown.parts) {
      parts.append(py::make_tuple(part.input,
                                  keep == Grouping::kRecord
                                      ? py::object(py::bytes(part.record))
                                      : py::object(py::none()),
                                  arrayOf(part.counts)));
    }
    result["outcomes"] = outcomesOf(breakdown.outcomes);
  }
  result["totals"] = totals;
  result["parts"] = parts;
  py::list unmet;
  if (exclude) {
    unmet.append(
        py::make_tuple(py::bytes(*exclude), namesOf(breakdown.excludeUnmet)));
  }
  if (include) {
    unmet.append(
        py::make_tuple(py::bytes(*include), namesOf(breakdown.includeUnmet)));
  }
  result["unmet"] = unmet;
  return result;
}

// The words the tool says when a merge is refused, naming the report among
// `paths`.
std::string mergeWords(const MergeProblem& problem,
                       const std::vector<std::string>& paths) {
  const std::string& path = paths[problem.report];
  switch (problem.kind) {
    case MergeProblem::Kind::kOpen:
      return "Could not merge " + path + ": " + std::strerror(problem.error);
    case MergeProblem::Kind::kRead:
      return "Could not merge " + path + ": " + problem.text;
    case MergeProblem::Kind::kNotAReport:
      return "Could not merge " + path + ": not a gcwindow report at line " +
             std::to_string(problem.line) + ": " + problem.text;
    case MergeProblem::Kind::kLengths:
      return "Reports of different fragment lengths: " + paths[0] + " has " +
             std::to_string(problem.firstLength) + ", " + path + " has " +
             std::to_string(problem.length);
    case MergeProblem::Kind::kOverflow:
      return "Could not merge " + path + ": the fragments with " +
             std::to_string(problem.gc) +
             " G/C bases would add up past 2^64 - 1";
    case MergeProblem::Kind::kOutOfMemory:
    case MergeProblem::Kind::kNone:
      break;
  }
  return "Could not merge " + path + ": it needs more memory than is available";
}

// merge(paths): the counts of the reports `paths` added up ("counts").
py::dict merge(const std::vector<std::string>& paths) {
  std::vector<const char*> pointers;
  for (const std::string& path : paths) pointers.push_back(path.c_str());
  MergeProblem problem;
  std::optional<GcHistogram> merged;
  bool memoryShort = false;
  {
    py::gil_scoped_release release;
    try {
      merged = mergeReports(pointers.data(), pointers.size(), &problem);
    } catch (const std::bad_alloc&) {
      memoryShort = true;
    }
  }
  if (memoryShort) {
    problem.kind = MergeProblem::Kind::kOutOfMemory;
    problem.report = 0;
  }
  if (!merged) {
    const char* kind = "malformed";
    switch (problem.kind) {
      case MergeProblem::Kind::kOpen:
        kind = "open";
        break;
      case MergeProblem::Kind::kRead:
        kind = "read";
        break;
      case MergeProblem::Kind::kOverflow:
        kind = "overflow";
        break;
      case MergeProblem::Kind::kOutOfMemory:
        kind = "memory";
        break;
      default:
        break;
    }
    return refused(kind, problem.error, mergeWords(problem, paths),
                   &paths[problem.report]);
  }
  py::dict result;
  result["refusal"] = py::none();
  result["counts"] =
      arrayOwning(std::make_unique<GcHistogram>(std::move(*merged)));
  return result;
}

// The faults of a sample that refuse a run rather than fail an input: what
// the arguments lack, or a fragments file that is not one.
bool refusesTheRun(SampleFault fault) {
  return fault == SampleFault::kNeedsFragmentLength ||
         fault == SampleFault::kMalformedLine ||
         fault == SampleFault::kLineTooLong;
}

// One group of the bias table: the 101 GC percents of `bins`.
py::dict binsOf(const BiasBins& bins) {
  py::array_t<std::uint64_t> observed(GC_BINS);
  py::array_t<double> expected(GC_BINS), ratio(GC_BINS), low(GC_BINS),
      high(GC_BINS);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int b = 0; b < GC_BINS; ++b) {
    observed.mutable_at(b) = bins.observed[b];
    expected.mutable_at(b) = bins.expected[b];
    const BinRatio r = binRatio(bins, b);
    ratio.mutable_at(b) = r.defined ? r.ratio : nan;
    low.mutable_at(b) = r.defined ? r.low : nan;
    high.mutable_at(b) = r.defined ? r.high : nan;
  }
  py::dict group;
  group["observed_fragments"] = observed;
  group["expected_fragments"] = expected;
  group["ratio"] = ratio;
  group["ratio_low"] = low;
  group["ratio_high"] = high;
  return group;
}

// A sample's summary row, with the columns of the tool's --summary file
// after "sample".
py::dict summaryOf(const SampleSummary& summary) {
  py::dict row;
  row["records"] = summary.tally.records;
  row["fragments_read"] = summary.tally.fragmentsRead();
  row["counted"] = summary.tally.counted;
  for (std::size_t r = 0; r < SKIP_REASONS; ++r) {
    row[skipReasonName(static_cast<SkipReason>(r))] = summary.tally.skipped[r];
  }
  row["mean_length"] = summary.meanLength;
  row["median_length"] = summary.medianLength;
  row["observed_mean_gc"] = summary.observedMeanGc;
  row["expected_mean_gc"] = summary.expectedMeanGc;
  row["at_dropout"] = atDropout(summary.bins);
  row["gc_dropout"] = gcDropout(summary.bins);
  row["total_variation"] = totalVariation(summary.bins);
  const GcRange range = steadyRange(summary.bins);
  row["steady_gc_low"] =
      range.found ? py::object(py::int_(range.low)) : py::object(py::none());
  row["steady_gc_high"] =
      range.found ? py::object(py::int_(range.high)) : py::object(py::none());
  return row;
}

// observed(samples, genomes, fragment_length, max_fragment, min_mapq,
// keep_duplicates, by_record, exclude, include, expected, threads): the GC
// bias of each sample. Returns "genomes" (outcomes), "samples" ((status,
// errno, words): status "ok", "open", "refused" or "fault"), "groups" (per
// sample, or per sample and record: (sample index, record name or None,
// columns)), "summaries" (a dict per sample), "unmet", and "expected_refusal"
// (the words, b"" for none).
py::dict observed(const std::vector<std::string>& samples,
                  const std::vector<std::string>& genomes, int fragmentLength,
                  int maxFragment, int minMapq, bool keepDuplicates,
                  bool byRecord, const std::optional<std::string>& exclude,
                  const std::optional<std::string>& include,
                  const std::optional<std::string>& expected,
                  unsigned threads) {
  std::optional<py::dict> refusal;
  const ScanKernel* kernel = chosenKernel(&refusal);
  if (kernel == nullptr) return *refusal;
  RunRegions regions;
  Refusal regionsRefusal;
  bool regionsRead = true;
  bool memoryShort = false;
  ObservedResult run;
  {
    py::gil_scoped_release release;
    try {
      regionsRead =
          regions.load(exclude ? exclude->c_str() : nullptr,
                       include ? include->c_str() : nullptr, &regionsRefusal);
      if (regionsRead) {
        BiasSettings settings;
        settings.sample.fragmentLength = fragmentLength;
        settings.sample.maxFragment = maxFragment;
        settings.sample.minMapq = minMapq;
        settings.sample.keepDuplicates = keepDuplicates;
        settings.byRecord = byRecord;
        settings.exclude = regions.excludeSet();
        settings.include = regions.includeSet();
        settings.expectedTable = expected ? expected->c_str() : nullptr;
        run = runObserved(samples, genomes, settings, threadsOf(threads),
                          *kernel);
      }
    } catch (const std::bad_alloc&) {
      memoryShort = true;
    }
  }
  if (memoryShort) {
    return refused("memory", 0,
                   "The genome and samples need more memory than is "
                   "available");
  }
  if (!regionsRead) return refused(regionsRefusal);
  const BiasResults& results = run.run->results();
  py::list sampleOutcomes;
  py::list groups;
  py::list summaries;
  for (std::size_t s = 0; s < results.samples.size(); ++s) {
    const SampleResult& sample = results.samples[s];
    const char* status = sample.fault == SampleFault::kNone   ? "ok"
                         : sample.fault == SampleFault::kOpen ? "open"
                         : refusesTheRun(sample.fault)        ? "refused"
                                                              : "fault";
    const int error =
        sample.fault == SampleFault::kOpen ? errnoOfText(sample.faultText) : 0;
    sampleOutcomes.append(
        py::make_tuple(status, error, py::bytes(sample.faultText)));
    summaries.append(summaryOf(sample.summary));
    if (!byRecord) {
      groups.append(py::make_tuple(s, py::none(), binsOf(sample.summary.bins)));
      continue;
    }
    for (std::size_t r = 0; r < sample.records.size(); ++r) {
      groups.append(py::make_tuple(s,
                                   py::bytes(results.planes.record(r).name()),
                                   binsOf(sample.records[r])));
    }
  }
  py::dict result;
  result["refusal"] = py::none();
  result["genomes"] = outcomesOf(run.genomes);
  result["samples"] = sampleOutcomes;
  result["groups"] = groups;
  result["summaries"] = summaries;
  result["expected_refusal"] = py::bytes(results.expectedRefusal);
  py::list unmet;
  if (exclude) {
    unmet.append(
        py::make_tuple(py::bytes(*exclude), namesOf(run.excludeUnmet)));
  }
  if (include) {
    unmet.append(
        py::make_tuple(py::bytes(*include), namesOf(run.includeUnmet)));
  }
  result["unmet"] = unmet;
  return result;
}

// The scan kernel runs use: GCWINDOW_KERNEL's, or the fastest this CPU runs.
py::object kernelName() {
  std::string refusal;
  const ScanKernel* kernel = kernelFromEnvironment(&refusal);
  if (kernel == nullptr) throw py::value_error(refusal);
  return py::str(kernel->name);
}

}  // namespace
}  // namespace gcwindow

PYBIND11_MODULE(_gcwindow, m) {
  using namespace gcwindow;
  m.doc() =
      "The compiled half of gcwindow: runs on the gcwindow libraries with the "
      "interpreter's lock released. Use the functions of gcwindow instead.";
  m.attr("__version__") = GCWINDOW_VERSION;
  m.attr("MAX_THREADS") = MAX_THREADS;
  m.def("count", &count, py::arg("paths"), py::arg("fragment_lengths"),
        py::arg("grouping"), py::arg("within_records"), py::arg("exclude"),
        py::arg("include"), py::arg("threads"));
  m.def("merge", &merge, py::arg("paths"));
  m.def("observed", &observed, py::arg("samples"), py::arg("genomes"),
        py::arg("fragment_length"), py::arg("max_fragment"),
        py::arg("min_mapq"), py::arg("keep_duplicates"), py::arg("by_record"),
        py::arg("exclude"), py::arg("include"), py::arg("expected"),
        py::arg("threads"));
  m.def("available_cpus", &availableCpus,
        "The number of CPUs this process may run on (its affinity mask).");
  m.def("kernel", &kernelName,
        "The scan kernel runs use: GCWINDOW_KERNEL's, or the fastest this "
        "CPU runs.");
}
