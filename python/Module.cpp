// gcwindow._gcwindow: the compiled half of the Python package gcwindow. It
// turns Python arguments into the requests of runs/Request.h, runs them
// (runs/Run.h) with the interpreter's lock released, writes the outputs
// asked for through the tool's own (views/Outputs.h), and hands back the
// counts as numpy uint64 arrays and what became of each input as plain
// tuples; gcwindow/__init__.py checks the arguments, raises or warns, and
// builds the public results.
//
// Every function returns a dict. Its "refusal" is None, or (kind, errno,
// text, path) when the call was refused before any input was read: kind is
// "open" (errno says why), "read", "malformed", "overflow", "argument" or
// "memory"; or "misfit", once the genome files or a sample's header showed
// that the inputs don't fit together. text is the tool's words and path the
// file they name (None when they name none), as bytes. An input's outcome
// is (opened, errno, fault, crlf): fault is the tool's words for why its
// text ended early, b"" when it did not.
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
#include "counts/CountRange.h"
#include "counts/FragmentTally.h"
#include "counts/Grouping.h"
#include "io/SampleReader.h"
#include "runs/Run.h"
#include "views/OutputFile.h"
#include "views/Outputs.h"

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

// The refusal's kind as the package's policy names it.
const char* kindOf(const RunRefusal& refusal) {
  switch (refusal.kind) {
    case RunRefusal::Kind::kOpen:
      return "open";
    case RunRefusal::Kind::kRead:
      return "read";
    case RunRefusal::Kind::kMalformed:
      return "malformed";
    case RunRefusal::Kind::kOverflow:
      return "overflow";
    case RunRefusal::Kind::kMemory:
      return "memory";
    case RunRefusal::Kind::kMisfit:
      return "misfit";
    case RunRefusal::Kind::kArgument:
    case RunRefusal::Kind::kSample:
    case RunRefusal::Kind::kNone:
      break;
  }
  return "argument";
}

py::dict refused(const RunRefusal& refusal) {
  py::dict result;
  result["refusal"] = py::make_tuple(
      kindOf(refusal), refusal.error, py::bytes(refusal.words),
      refusal.path.empty() ? py::object(py::none())
                           : py::object(py::bytes(refusal.path)));
  return result;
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

// Each BED file given, with the record names it gives that no input held.
py::list unmetOf(const std::vector<UnmetRegions>& unmet) {
  py::list list;
  for (const UnmetRegions& regions : unmet) {
    py::list names;
    for (const std::string& name : regions.names) names.append(py::bytes(name));
    list.append(py::make_tuple(py::bytes(regions.path), names));
  }
  return list;
}

unsigned threadsOf(unsigned threads) {
  return threads == 0 ? availableCpus() : std::min(threads, MAX_THREADS);
}

RegionFiles regionsOf(const std::optional<std::string>& exclude,
                      const std::optional<std::string>& include) {
  RegionFiles regions;
  if (exclude) regions.exclude = *exclude;
  if (include) regions.include = *include;
  return regions;
}

// Keeps every distribution a survey hands on, for the tuples of "parts".
class KeptParts : public DistributionSink {
 public:
  struct Part {
    std::size_t input;
    std::string group;
    CountRange counts;
  };
  void add(const Distribution& part) override {
    parts.push_back({part.input, std::string(part.group), *part.counts});
  }
  std::vector<Part> parts;
};

// count(paths, fragment_lengths, grouping, within_records, exclude, include,
// threads): the windows of `paths` at each length (one or more), kept as
// `grouping` says ("total", "file", "record" or "region"). Returns "totals"
// (one array per length), or "parts" ((input index or None, record or
// region name or None, array) in the tool's table order), with "outcomes"
// and "unmet" ((BED path, record names no input held) for each regions
// file).
py::dict count(const std::vector<std::string>& paths,
               const std::vector<int>& fragLens, const std::string& grouping,
               bool withinRecords, const std::optional<std::string>& exclude,
               const std::optional<std::string>& include, unsigned threads) {
  if (fragLens.empty()) throw py::value_error("No fragment length");
  SurveyRequest request;
  if (!groupingNamed(grouping, &request.grouping)) {
    throw py::value_error("No grouping " + grouping);
  }
  request.paths = paths;
  request.fragLens = fragLens;
  request.withinRecords =
      withinRecords || request.grouping == Grouping::kRecord;
  request.regions = regionsOf(exclude, include);
  request.threads = threadsOf(threads);
  KeptParts kept;
  SurveyResults results;
  {
    py::gil_scoped_release release;
    QuietWatch watch;
    try {
      results = run(request, watch, &kept);
    } catch (const std::bad_alloc&) {
      // What the results keep as they come (the parts) ran short.
      results = SurveyResults();
      results.refusal.kind = RunRefusal::Kind::kMemory;
      results.refusal.words = "Fragment length " +
                              std::to_string(request.longest()) +
                              " needs more memory than is available";
    }
  }
  if (results.refusal.refused()) return refused(results.refusal);
  py::dict result;
  result["refusal"] = py::none();
  py::list totals;
  for (std::unique_ptr<GcHistogram>& total : results.totals) {
    totals.append(arrayOwning(std::move(total)));
  }
  py::list parts;
  const bool named = request.grouping == Grouping::kRecord ||
                     request.grouping == Grouping::kRegion;
  for (const KeptParts::Part& part : kept.parts) {
    parts.append(py::make_tuple(
        request.grouping == Grouping::kRegion
            ? py::object(py::none())
            : py::object(py::int_(part.input)),
        named ? py::object(py::bytes(part.group)) : py::object(py::none()),
        arrayOf(part.counts)));
  }
  result["totals"] = totals;
  result["parts"] = parts;
  result["outcomes"] = outcomesOf(results.outcomes);
  result["unmet"] = unmetOf(results.unmet);
  return result;
}

// merge(paths): the counts of the reports `paths` added up ("counts").
py::dict merge(const std::vector<std::string>& paths) {
  MergeRequest request;
  request.reports = paths;
  MergeResults results;
  {
    py::gil_scoped_release release;
    results = run(request);
  }
  if (results.refusal.refused()) return refused(results.refusal);
  py::dict result;
  result["refusal"] = py::none();
  result["counts"] =
      arrayOwning(std::make_unique<GcHistogram>(std::move(*results.merged)));
  return result;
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

// The errno whose words (std::strerror) are `text`, or 0 for none: a
// sample's reader gives an open failure in words only.
int errnoOfText(const std::string& text) {
  // errno values are small; 4096 is past every one Linux defines. The
  // reentrant strerror_r, since other runs may be saying theirs meanwhile.
  char buffer[256];
  for (int error = 1; error < 4096; ++error) {
    if (text == ::strerror_r(error, buffer, sizeof buffer)) return error;
  }
  return 0;
}

// observed(samples, genomes, fragment_length, max_fragment, min_mapq,
// keep_duplicates, grouping, exclude, include, expected, threads, outputs):
// the GC bias of each sample, kept per sample ("total"), or per sample and
// record ("record") or region ("region"). Writes each (name, path) of
// `outputs` through the tool's output of that name (views/Outputs.h).
// Returns "genomes" (outcomes), "samples" ((status, errno, words): status
// "ok", "open", "refused" or "fault"), "groups" ((sample index, record or
// region name or None, columns)), "summaries" (a dict per sample), "unmet",
// "expected_refusal" (the words, b"" for none), "notices" ((sample index,
// failed, words) for each sample that fits its genome badly: failed when it
// counted nothing) and "written" ((name, path, errno) for each output: errno
// 0 when it was written).
py::dict observed(
    const std::vector<std::string>& samples,
    const std::vector<std::string>& genomes, int fragmentLength,
    int maxFragment, int minMapq, bool keepDuplicates,
    const std::string& grouping, const std::optional<std::string>& exclude,
    const std::optional<std::string>& include,
    const std::optional<std::string>& expected, unsigned threads,
    const std::vector<std::pair<std::string, std::string>>& outputs) {
  BiasRequest request;
  if (!groupingNamed(grouping, &request.grouping)) {
    throw py::value_error("No grouping " + grouping);
  }
  for (const auto& output : outputs) {
    if (findOutput(ResultKind::kBias, output.first) == nullptr) {
      throw py::value_error("No output " + output.first);
    }
  }
  request.samples = samples;
  request.genomes = genomes;
  request.sample.fragmentLength = fragmentLength;
  request.sample.maxFragment = maxFragment;
  request.sample.minMapq = minMapq;
  request.sample.keepDuplicates = keepDuplicates;
  request.regions = regionsOf(exclude, include);
  if (expected) request.expectedTable = *expected;
  request.threads = threadsOf(threads);
  BiasRunResults run;
  std::vector<int> written;
  {
    py::gil_scoped_release release;
    QuietWatch watch;
    run = gcwindow::run(request, watch);
    if (run.run != nullptr && !run.refusal.refused()) {
      ResultView view;
      view.bias = &run.results();
      view.grouping = request.grouping;
      view.keptDuplicates = keepDuplicates;
      view.fragmentLength = fragmentLength;
      for (const auto& output : outputs) {
        const Output& row = *findOutput(ResultKind::kBias, output.first);
        written.push_back(writeFile(
            output.second.c_str(),
            [&row, &view](std::FILE* file) { row.write(file, view); }));
      }
    }
  }
  if (run.run == nullptr || run.refusal.kind == RunRefusal::Kind::kMisfit) {
    return refused(run.refusal);
  }
  const BiasResults& results = run.results();
  py::list sampleOutcomes;
  py::list groups;
  py::list summaries;
  for (std::size_t s = 0; s < results.samples.size(); ++s) {
    const SampleResult& sample = results.samples[s];
    const bool refusing = run.refusal.kind == RunRefusal::Kind::kSample &&
                          run.refusal.sample == s;
    const char* status = sample.fault == SampleFault::kNone   ? "ok"
                         : sample.fault == SampleFault::kOpen ? "open"
                         : refusing                           ? "refused"
                                                              : "fault";
    const int error =
        sample.fault == SampleFault::kOpen ? errnoOfText(sample.faultText) : 0;
    sampleOutcomes.append(
        py::make_tuple(status, error, py::bytes(sample.faultText)));
    summaries.append(summaryOf(sample.summary));
    if (request.grouping == Grouping::kTotal) {
      groups.append(py::make_tuple(s, py::none(), binsOf(sample.summary.bins)));
      continue;
    }
    for (std::size_t g = 0; g < sample.groups.size(); ++g) {
      groups.append(py::make_tuple(s, py::bytes(results.groupName(g)),
                                   binsOf(sample.groups[g])));
    }
  }
  py::dict result;
  result["refusal"] = py::none();
  result["genomes"] = outcomesOf(run.genomes);
  result["samples"] = sampleOutcomes;
  result["groups"] = groups;
  result["summaries"] = summaries;
  result["expected_refusal"] = py::bytes(
      run.refusal.kind == RunRefusal::Kind::kArgument ? run.refusal.words
                                                      : std::string());
  result["unmet"] = unmetOf(run.unmet);
  py::list notices;
  for (const SampleNotice& notice : run.notices) {
    notices.append(py::make_tuple(notice.sample, notice.failed(),
                                  py::bytes(notice.words)));
  }
  result["notices"] = notices;
  py::list writtenList;
  for (std::size_t o = 0; o < written.size(); ++o) {
    writtenList.append(py::make_tuple(
        outputs[o].first, py::bytes(outputs[o].second), written[o]));
  }
  result["written"] = writtenList;
  return result;
}

// The scan kernel runs use: GCWINDOW_KERNEL's, or the fastest this CPU runs.
py::object kernelName() {
  RunRefusal refusal;
  const ScanKernel* kernel = kernelOfEnvironment(&refusal);
  if (kernel == nullptr) throw py::value_error(refusal.words);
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
        py::arg("min_mapq"), py::arg("keep_duplicates"), py::arg("grouping"),
        py::arg("exclude"), py::arg("include"), py::arg("expected"),
        py::arg("threads"), py::arg("outputs"));
  m.attr("DEFAULT_MAX_FRAGMENT") = DEFAULT_MAX_FRAGMENT;
  m.def("available_cpus", &availableCpus,
        "The number of CPUs this process may run on (its affinity mask).");
  m.def("kernel", &kernelName,
        "The scan kernel runs use: GCWINDOW_KERNEL's, or the fastest this "
        "CPU runs.");
}
