/*
 * Carries out the three kinds of request. Each run checks the scan kernel named by the environment
 * and the request itself, confirms there is heap room, and reads its BED files. It then builds
 * everything the run needs inside one try block and has the engine read the inputs. An
 * OutcomeRecorder stands between the engine and the front end's listener, copying each input's
 * outcome into the results, while a Keeper routes each input's counts into totals or the sink for
 * any survey that is not plain. After reading, a run lists the BED records no input held; a bias
 * run also turns duplicates, misfits, run-refusing sample faults and table problems into a
 * refusal, or else into notices.
 */
#include "runs/Run.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "bias/BiasJob.h"
#include "engine/BreakdownJob.h"
#include "engine/SurveyJob.h"
#include "records/RecordScan.h"
#include "records/RegionSet.h"
#include "runs/ReportMerge.h"

namespace gcwindow {
namespace {

// Builds a RunRefusal in one expression; path and error default to empty and 0, which is what a
// refusal naming no file carries.
RunRefusal refusal(RunRefusal::Kind kind, std::string words,
                   std::string path = std::string(), int error = 0) {
  RunRefusal r;
  r.kind = kind;
  r.words = std::move(words);
  r.path = std::move(path);
  r.error = error;
  return r;
}

// The regions a run masks with, read whole before any genome file, so that
// a malformed line refuses the run rather than cutting it short.
struct RunRegions {
  std::optional<RegionSet> exclude;
  std::optional<RegionSet> include;

  const RegionSet* excludeSet() const { return exclude ? &*exclude : nullptr; }
  const RegionSet* includeSet() const { return include ? &*include : nullptr; }
};

// Reads one BED file into `*regions`, which holds a set only on success. An empty path means the
// file was not given: it succeeds and leaves `*regions` as it was. `labelled` keeps the regions'
// names, which are needed only when grouping by region. On failure the optional is reset, so
// excludeSet() or includeSet() later gives null, and `*refused` says why.
bool loadOne(const std::string& path, bool labelled,
             std::optional<RegionSet>* regions, RunRefusal* refused) {
  if (path.empty()) return true;
  std::string words;
  int openErrno = 0;
  try {
    // The set is emplaced before loading so that keepLabels can act on it and, after a failed
    // load, errorLine can still be asked of it.
    regions->emplace();
    if (labelled) (*regions)->keepLabels();
    if (loadRegions(path.c_str(), &**regions, &words, &openErrno)) return true;
  } catch (const std::bad_alloc&) {
    // Running out of memory while reading gives kMemory, worded with strerror(ENOMEM) and carrying
    // ENOMEM as its error.
    regions->reset();
    *refused = refusal(
        RunRefusal::Kind::kMemory,
        "Could not read regions file " + path + ": " + std::strerror(ENOMEM),
        path, ENOMEM);
    return false;
  }
  // A malformed line is known to the regions; else the file could not be
  // opened, or not read to its end.
  const RunRefusal::Kind kind = openErrno != 0 ? RunRefusal::Kind::kOpen
                                : (*regions)->errorLine() != 0
                                    ? RunRefusal::Kind::kMalformed
                                    : RunRefusal::Kind::kRead;
  // The reset comes only after errorLine has been read from the set above, because the refusal's
  // kind depends on it.
  regions->reset();
  *refused = refusal(kind, std::move(words), path, openErrno);
  return false;
}

// Reads the request's BED files; grouped by region, the include file with
// its labels.
bool loadRunRegions(const RegionFiles& files, Grouping grouping,
                    RunRegions* regions, RunRefusal* refused) {
  // The exclude file is read first. If it fails, && stops there: the include file is never opened
  // and `refused` keeps the exclude file's refusal.
  return loadOne(files.exclude, false, &regions->exclude, refused) &&
         loadOne(files.include, grouping == Grouping::kRegion,
                 &regions->include, refused);
}

// The record names of `regions` that `met` (by record number) says no
// input held.
UnmetRegions unmetOf(const std::string& path, const RegionSet& regions,
                     const std::vector<bool>& met) {
  // Record ids run from 0 to met.size() - 1, so names come out in record-number order; e.g. met =
  // {true, false, true} gives only record 1's name.
  UnmetRegions unmet;
  unmet.path = path;
  for (std::size_t id = 0; id < met.size(); ++id) {
    if (!met[id]) unmet.names.push_back(regions.recordName(id));
  }
  return unmet;
}

// Keeps what became of each input, and tells the front end's listener.
// The slots are made before the run, each with room for any fault's words,
// so that keeping an outcome allocates nothing while the run goes.
class OutcomeRecorder : public SurveyListener {
 public:
  // Replaces `*outcomes` with one default slot per input, indexed as the engine numbers its
  // inputs, and reserves FAULT_TEXT_BYTES in each slot's faultText.
  OutcomeRecorder(SurveyListener& inner, std::vector<FileOutcome>* outcomes,
                  std::size_t count)
      : inner_(inner), outcomes_(outcomes) {
    outcomes_->assign(count, FileOutcome());
    for (FileOutcome& outcome : *outcomes_) {
      outcome.faultText.reserve(FAULT_TEXT_BYTES);
    }
  }

  void opening(std::size_t index, const char* path) override {
    inner_.opening(index, path);
  }
  void finished(std::size_t index, const char* path,
                const FileOutcome& outcome) override {
    // The engine's index goes straight into the slot vector, so it must be below the count given
    // at construction.
    FileOutcome& kept = (*outcomes_)[index];
    kept.opened = outcome.opened;
    kept.openErrno = outcome.openErrno;
    kept.fault = outcome.fault;
    kept.crlfLineEnds = outcome.crlfLineEnds;
    // When the words fit the room reserved at construction, copying them allocates nothing. Longer
    // words may throw bad_alloc; catching it keeps the fields copied above and still tells the
    // inner listener.
    try {
      kept.faultText = outcome.faultText;
    } catch (const std::bad_alloc&) {
      // Words longer than the room kept: the fault itself is kept.
    }
    // The inner listener is told only after the slot is filled, so the results already hold the
    // outcome it is shown.
    inner_.finished(index, path, outcome);
  }
  void reading(std::size_t index, const char* path) override {
    inner_.reading(index, path);
  }
  void read(std::uint64_t inputBytes, std::uint64_t textBytes) override {
    inner_.read(inputBytes, textBytes);
  }

 private:
  SurveyListener& inner_;
  std::vector<FileOutcome>* outcomes_;
};

// The pointers borrow each string's buffer, so they stay valid only while `paths` lives unchanged;
// each caller keeps its request alive through the whole run.
std::vector<const char*> pointersOf(const std::vector<std::string>& paths) {
  std::vector<const char*> pointers;
  pointers.reserve(paths.size());
  for (const std::string& path : paths) pointers.push_back(path.c_str());
  return pointers;
}

// Hands each input's results on as the request's grouping keeps them: added
// into the totals, or as distributions to the sink.
class Keeper : public BreakdownSink {
 public:
  // For kTotal, one empty histogram per fragment length is appended to `*totals` in plan order, so
  // add can index totals by length position. Other groupings leave totals untouched.
  Keeper(const ScanPlan& plan, Grouping grouping,
         std::vector<std::unique_ptr<GcHistogram>>* totals,
         DistributionSink* sink)
      : plan_(plan), grouping_(grouping), totals_(totals), sink_(sink) {
    if (grouping == Grouping::kTotal) {
      for (const int fragLen : plan.fragLens) {
        totals->push_back(std::make_unique<GcHistogram>(fragLen));
      }
    }
  }

  void add(std::size_t index, const char* path,
           const RecordScan& scan) override {
    // `l` indexes the plan's fragment lengths, and the scan's per-length counts come in that same
    // order.
    const std::size_t lengths = plan_.fragLens.size();
    Distribution part;
    part.input = index;
    part.path = path;
    switch (grouping_) {
      // Each call adds one input's counts into the shared totals and raises filesRead per length;
      // after three inputs with two lengths, both histograms have filesRead 3.
      case Grouping::kTotal:
        for (std::size_t l = 0; l < lengths; ++l) {
          addCountRange(scan.fileCounts(l), (*totals_)[l].get());
          ++(*totals_)[l]->filesRead;
        }
        return;
      // part.counts points into `scan` and part.path borrows the caller's string, so the sink must
      // use them during add.
      case Grouping::kFile:
        for (std::size_t l = 0; l < lengths; ++l) {
          part.counts = &scan.fileCounts(l);
          sink_->add(part);
        }
        return;
      // Each record gives one distribution per length, in the scan's record order, labelled with
      // the record's name.
      case Grouping::kRecord:
        for (const RecordCounts& record : scan.records()) {
          part.group = record.name;
          for (std::size_t l = 0; l < lengths; ++l) {
            part.counts = &record.byLength[l];
            sink_->add(part);
          }
        }
        return;
      // Nothing is handed on per input when grouping by region: the region counts go to the sink
      // once, after the engine has read every input.
      case Grouping::kRegion:
        return;
    }
  }

 private:
  const ScanPlan& plan_;
  const Grouping grouping_;
  std::vector<std::unique_ptr<GcHistogram>>* totals_;
  DistributionSink* sink_;
};

// Whether the groups of `grouping` are known: grouped by region, the
// include file's names are the groups.
bool groupsKnown(Grouping grouping, const RegionFiles& regions,
                 RunRefusal* refused) {
  // Only kRegion needs the include file; any other grouping, or kRegion given an include path,
  // passes.
  if (grouping != Grouping::kRegion || !regions.include.empty()) return true;
  *refused = refusal(RunRefusal::Kind::kArgument,
                     "Grouping by region needs an include BED file: its "
                     "regions' names are the groups");
  return false;
}

// The kernel a run of `grouping` over `regions` scans with, once its groups
// are known; null after setting `refused`.
const ScanKernel* kernelForGroups(Grouping grouping, const RegionFiles& regions,
                                  RunRefusal* refused) {
  // The kernel is checked first, so an unusable GCWINDOW_KERNEL is refused before a missing
  // include file is.
  const ScanKernel* kernel = kernelOfEnvironment(refused);
  if (kernel == nullptr || !groupsKnown(grouping, regions, refused)) {
    return nullptr;
  }
  return kernel;
}

// Whether the heap has room for a run (else `refused` says `shortWords`),
// and then the regions it masks with, read into `regions`. The heap is
// asked first, since reading the regions already allocates.
bool roomAndRegions(const RegionFiles& files, Grouping grouping,
                    const std::string& shortWords, RunRegions* regions,
                    RunRefusal* refused) {
  if (!heapHasRoom()) {
    *refused = refusal(RunRefusal::Kind::kMemory, shortWords);
    return false;
  }
  return loadRunRegions(files, grouping, regions, refused);
}

// The faults of a sample that refuse a run rather than fail an input: what
// the request lacks, or a fragments file that is not one.
bool refusesTheRun(SampleFault fault) {
  // Any other fault stays in the sample's outcome and does not refuse the run.
  return fault == SampleFault::kNeedsFragmentLength ||
         fault == SampleFault::kMalformedLine ||
         fault == SampleFault::kLineTooLong;
}

// What a sample's fragments skipped for `reason` are, beside the summary's
// column name.
const char* skipWords(SkipReason reason) {
  // Every SkipReason has words here; the empty string after the switch is returned only for a
  // value outside the enumerators.
  switch (reason) {
    case SkipReason::kSecondary:
      return "secondary alignments";
    case SkipReason::kSupplementary:
      return "supplementary alignments";
    case SkipReason::kUnmapped:
      return "unmapped reads";
    case SkipReason::kQcFail:
      return "reads that failed quality checks";
    case SkipReason::kDuplicate:
      return "reads marked duplicate";
    case SkipReason::kLowMapq:
      return "reads below --min-mapq";
    case SkipReason::kNotProperPair:
      return "pairs that are not proper";
    case SkipReason::kTooLong:
      return "longer than --max-fragment";
    case SkipReason::kUnknownRecord:
      return "on records no genome file holds";
    case SkipReason::kPastRecord:
      return "reaching beyond their record";
    case SkipReason::kNotAcgt:
      return "touching a position that is not A/C/G/T or is masked";
  }
  return "";
}

// The refusal of genome files that hold a record twice. The sequence
// before a file's first header is a record without a name.
RunRefusal duplicateRefusal(const BiasResults& bias) {
  // `first` and `second` index bias.genomes. Equal indices mean one file holds the record twice,
  // which picks the first wording. The refusal always names the second file.
  const DuplicateRecord& twice = *bias.duplicate;
  const std::string& first = bias.genomes[twice.first].path;
  const std::string& second = bias.genomes[twice.second].path;
  const bool named = !twice.name.empty();
  const std::string words =
      twice.first == twice.second
          ? "Genome file " + first + " holds two records " +
                (named ? "named " + twice.name : "without a name") +
                ": give each record once"
          : "Genome files " + first + " and " + second + " both hold " +
                (named ? "a record named " + twice.name
                       : "a record without a name") +
                ": give each record in one file only";
  return refusal(RunRefusal::Kind::kMisfit, words, second);
}

// The refusal of a sample aligned to another genome.
RunRefusal misfitRefusal(const BiasResults& bias, const SampleResult& sample) {
  // `misfit.genome` indexes bias.genomes: the file whose record length differs from the one in the
  // sample's header.
  const RecordMisfit& misfit = *sample.misfit;
  return refusal(RunRefusal::Kind::kMisfit,
                 "Sample " + sample.path +
                     " was aligned to another genome: its header gives " +
                     misfit.record + " " + std::to_string(misfit.sampleLength) +
                     " bases, and " + bias.genomes[misfit.genome].path +
                     " holds " + misfit.record + " with " +
                     std::to_string(misfit.genomeLength),
                 sample.path);
}

// A sample is warned of when its fragments on records no genome file holds
// are more than half of those the filters kept, or those reaching beyond
// their record more than 1 in PAST_SHARE of those on the genome's records.
// A sample of the genome stays far below either: an aligner keeps a pair
// inside its record, and only single-end reads extended near a record's
// end reach beyond it.
constexpr std::uint64_t PAST_SHARE = 100;

// What `bias`'s samples read whole suggest of their fit to the genome; none
// when part of the genome was not read, whose file's own line says why its
// records are missing.
std::vector<SampleNotice> noticesOf(const BiasResults& bias) {
  // No notices at all when any genome file was not read whole, since its missing records would
  // make fragments look unknown or past their end.
  std::vector<SampleNotice> notices;
  for (const GenomeFileResult& genome : bias.genomes) {
    if (!genome.whole()) return notices;
  }
  for (std::size_t s = 0; s < bias.samples.size(); ++s) {
    const SampleResult& sample = bias.samples[s];
    if (!sample.whole()) continue;
    const ObservedCounts& observed = sample.observed;
    const FragmentTally& tally = observed.tally;
    SampleNotice notice;
    notice.sample = s;
    const std::string unknownWhere =
        observed.mostUnknown.empty() ? std::string()
                                     : ", the most on " + observed.mostUnknown;
    // When nothing was counted, the notice names the skip reason with the largest tally. Ties keep
    // the lower reason index, since only a strictly greater count moves `most`; e.g. skipped = {5,
    // 9, 9, ...} picks reason 1.
    if (tally.counted == 0) {
      notice.kind = SampleNotice::Kind::kNothingCounted;
      notice.words = "No fragment of " + sample.path + " was counted: ";
      std::size_t most = 0;
      for (std::size_t r = 1; r < SKIP_REASONS; ++r) {
        if (tally.skipped[r] > tally.skipped[most]) most = r;
      }
      const SkipReason reason = static_cast<SkipReason>(most);
      // A sample holding no fragments says so rather than reporting 0 of 0 skipped.
      if (tally.fragmentsRead() == 0) {
        notice.words += "it holds none";
      } else {
        notice.words +=
            std::to_string(tally.skipped[most]) + " of its " +
            std::to_string(tally.fragmentsRead()) +
            " fragments were skipped as " + skipReasonName(reason) + " (" +
            skipWords(reason) +
            (reason == SkipReason::kUnknownRecord ? unknownWhere : "") + ")";
      }
      notices.push_back(std::move(notice));
      continue;
    }
    const std::uint64_t unknown = tally.skips(SkipReason::kUnknownRecord);
    const std::uint64_t past = tally.skips(SkipReason::kPastRecord);
    // Fragments on the genome's records are those counted, those past a record's end and those
    // touching a position not A/C/G/T or masked. Adding the unknown ones gives every fragment that
    // passed the filters.
    const std::uint64_t onGenome =
        tally.counted + past + tally.skips(SkipReason::kNotAcgt);
    const std::uint64_t kept = onGenome + unknown;
    // 2 * unknown > kept means more than half, without division; e.g. 60 unknown of 100 kept gives
    // 120 > 100 and warns, while 50 of 100 does not.
    if (2 * unknown > kept) {
      notice.kind = SampleNotice::Kind::kUnknownRecords;
      notice.words = std::to_string(unknown) + " of the " +
                     std::to_string(kept) +
                     " fragments that passed the filters in " + sample.path +
                     " lie on records no genome file holds" + unknownWhere +
                     ": was it aligned to another genome, or does it name "
                     "its records otherwise?";
      // `notice` is copied, not moved, because the check below may reuse it; one sample can get
      // both warnings.
      notices.push_back(notice);
    }
    // More than 1 in PAST_SHARE: with 1000 on the genome, 11 past gives 1100 > 1000 and warns,
    // while 10 past gives 1000 and does not.
    if (PAST_SHARE * past > onGenome) {
      notice.kind = SampleNotice::Kind::kPastEnds;
      notice.words =
          std::to_string(past) + " of the " + std::to_string(onGenome) +
          " fragments on the genome's records in " + sample.path +
          " reach beyond their record, more than 1 in " +
          std::to_string(PAST_SHARE) + ": was it aligned to another assembly?";
      notices.push_back(notice);
    }
  }
  return notices;
}

}  // namespace

// A failed input is one that never opened or ended with a fault, or a sample whose notice is
// kNothingCounted; warnings alone fail nothing.
bool BiasRunResults::inputFailed() const {
  if (anyFailed(genomes) || anyFailed(samples)) return true;
  for (const SampleNotice& notice : notices) {
    if (notice.failed()) return true;
  }
  return false;
}

int SurveyRequest::longest() const {
  // Starting at 0 makes an empty list give 0, and lengths can't lower it below that.
  int longest = 0;
  for (const int fragLen : fragLens) longest = std::max(longest, fragLen);
  return longest;
}

// No names give "", so a caller can skip the line. With several names only the first is shown,
// beside the count.
std::string unmetWords(const UnmetRegions& unmet) {
  if (unmet.names.empty()) return std::string();
  if (unmet.names.size() == 1) {
    return "Regions file " + unmet.path +
           " names 1 record no file holds: " + unmet.names[0];
  }
  return "Regions file " + unmet.path + " names " +
         std::to_string(unmet.names.size()) +
         " records no file holds, the first " + unmet.names[0];
}

bool anyFailed(const std::vector<FileOutcome>& outcomes) {
  for (const FileOutcome& outcome : outcomes) {
    // An input fails when it never opened, or when it ended with any fault other than kNone.
    if (!outcome.opened || outcome.fault != InputFault::kNone) return true;
  }
  return false;
}

const ScanKernel* kernelOfEnvironment(RunRefusal* refused) {
  const char* name = std::getenv("GCWINDOW_KERNEL");
  std::string why;
  // With no name set, chooseKernel picks the kernel itself; on refusal, `why` is appended right
  // after the variable's value.
  const ScanKernel* kernel = chooseKernel(name, &why);
  if (kernel == nullptr) {
    *refused = refusal(RunRefusal::Kind::kArgument,
                       std::string("GCWINDOW_KERNEL=") + name + why);
  }
  return kernel;
}

std::size_t SurveyResults::filesRead() const {
  std::size_t opened = 0;
  // Each bool adds 0 or 1.
  for (const FileOutcome& outcome : outcomes) opened += outcome.opened;
  return opened;
}

std::size_t SurveyResults::lastOpened() const {
  // Counts down from the end. The `i-- > 0` test lets index 0 be checked and then stops without
  // wrapping the unsigned index; size() means none opened.
  for (std::size_t i = outcomes.size(); i-- > 0;) {
    if (outcomes[i].opened) return i;
  }
  return outcomes.size();
}

SurveyResults run(const SurveyRequest& request, RunWatch& watch,
                  DistributionSink* sink) {
  SurveyResults results;
  // The kernel and groups are checked before any allocation or file reading, so a refusal here
  // leaves totals and outcomes empty.
  const ScanKernel* kernel =
      kernelForGroups(request.grouping, request.regions, &results.refusal);
  if (kernel == nullptr) return results;
  // The memory refusal names the longest length asked for; e.g. lengths {100, 250} give "Fragment
  // length 250 needs more memory than is available".
  const std::string shortWords = "Fragment length " +
                                 std::to_string(request.longest()) +
                                 " needs more memory than is available";
  const auto shortOfMemory = [&results, &shortWords] {
    results.refusal = refusal(RunRefusal::Kind::kMemory, shortWords);
  };
  RunRegions regions;
  if (!roomAndRegions(request.regions, request.grouping, shortWords, &regions,
                      &results.refusal)) {
    return results;
  }
  // The plan borrows the region sets by pointer; `regions` lives to the end of run, past
  // engine->run and the queries after it.
  ScanPlan plan;
  plan.fragLens = request.fragLens;
  plan.withinRecords = request.withinRecords;
  plan.grouping = request.grouping;
  plan.exclude = regions.excludeSet();
  plan.include = regions.includeSet();

  // Everything the run needs is made before the first file, so that a run
  // short of memory is refused rather than cut short.
  const std::size_t count = request.paths.size();
  const unsigned threads = request.threads;
  std::unique_ptr<Keeper> keeper;
  std::unique_ptr<RunJob> job;
  BreakdownJob* breakdown = nullptr;
  std::unique_ptr<RunEngine> engine;
  std::unique_ptr<OutcomeRecorder> recorder;
  std::vector<const char*> paths;
  RunShape shape;
  shape.genomes = &request.paths;
  try {
    paths = pointersOf(request.paths);
    // A plain request needs no Keeper or BreakdownJob: a SurveyJob counts straight into one
    // histogram. `breakdown` stays null, so the region and unmet steps below are skipped.
    if (request.plain()) {
      results.totals.push_back(
          std::make_unique<GcHistogram>(request.fragLens[0]));
      SurveySettings settings;
      settings.threads = threads;
      job = std::make_unique<SurveyJob>(results.totals[0].get(), *kernel,
                                        settings);
    } else {
      // The Keeper is made before the job, which takes its pointer; for kTotal it also fills
      // totals with one histogram per length.
      keeper = std::make_unique<Keeper>(plan, request.grouping, &results.totals,
                                        sink);
      auto made = std::make_unique<BreakdownJob>(plan, *kernel, threads, count,
                                                 keeper.get());
      // The raw pointer is kept before ownership moves into `job`, for the region and met queries
      // after the run.
      breakdown = made.get();
      job = std::move(made);
    }
    engine = std::make_unique<RunEngine>(threads);
    // Reserving the engine's room for every input here keeps those allocations inside the try.
    engine->reserveInputs(count);
    watch.prepare(shape);
    // One slot per path, matching the indices the engine reports, wrapping the listener the watch
    // gives for genome files.
    recorder = std::make_unique<OutcomeRecorder>(
        watch.listener(InputKind::kGenome), &results.outcomes, count);
  } catch (const std::bad_alloc&) {
    // Histograms already made are dropped, so a refused run returns no totals.
    results.totals.clear();
    shortOfMemory();
    return results;
  }
  // begin is called only once everything is built, so a sink never hears of a run that is then
  // refused for memory.
  if (sink != nullptr) sink->begin();
  watch.start();
  // Reads every input. Each input's faults go into the recorder's slots, and the run goes on to
  // the next input.
  engine->run(*job, paths.data(), count, *recorder);
  watch.finish();
  // With kRegion, the region distributions reach the sink once, after all inputs. `counts` is
  // valid only inside the callback, so the sink must use it during add.
  if (breakdown != nullptr && request.grouping == Grouping::kRegion) {
    breakdown->regionCounts(
        [sink](std::string_view name, const CountRange& counts) {
          Distribution part;
          part.group = name;
          part.counts = &counts;
          sink->add(part);
        });
  }
  // Unmet record names come only from a breakdown job; a plain run has no regions.
  if (breakdown != nullptr && regions.exclude) {
    results.unmet.push_back(unmetOf(request.regions.exclude, *regions.exclude,
                                    breakdown->excludeMet()));
  }
  if (breakdown != nullptr && regions.include) {
    results.unmet.push_back(unmetOf(request.regions.include, *regions.include,
                                    breakdown->includeMet()));
  }
  return results;
}

BiasRunResults run(const BiasRequest& request, RunWatch& watch) {
  BiasRunResults results;
  const ScanKernel* kernel =
      kernelForGroups(request.grouping, request.regions, &results.refusal);
  if (kernel == nullptr) return results;
  // Table lengths below 1 are refused before any memory check or region reading.
  for (const int length : request.tableLengths) {
    if (length < 1) {
      results.refusal = refusal(
          RunRefusal::Kind::kArgument,
          "Fragment length " + std::to_string(length) +
              " has no windows: --expected-table takes lengths of 1 or more");
      return results;
    }
  }
  const std::string shortWords =
      "The genome and samples need more memory than is available";
  const auto shortOfMemory = [&results, &shortWords] {
    results.refusal = refusal(RunRefusal::Kind::kMemory, shortWords);
  };
  RunRegions regions;
  if (!roomAndRegions(request.regions, request.grouping, shortWords, &regions,
                      &results.refusal)) {
    return results;
  }
  BiasSettings settings;
  settings.sample = request.sample;
  settings.grouping = request.grouping;
  settings.exclude = regions.excludeSet();
  settings.include = regions.includeSet();
  // An empty path becomes null, meaning the genome's windows are counted; otherwise the pointer
  // borrows the request's string for the whole run.
  settings.expectedTable =
      request.expectedTable.empty() ? nullptr : request.expectedTable.c_str();
  settings.extraLengths = request.tableLengths;
  std::unique_ptr<RunEngine> engine;
  std::unique_ptr<OutcomeRecorder> genomes;
  std::unique_ptr<OutcomeRecorder> samples;
  RunShape shape;
  shape.genomes = &request.genomes;
  shape.samples = &request.samples;
  shape.bytesTold = false;
  try {
    // The BiasRun, engine, recorders and the reading itself all sit in one try, so a bad_alloc
    // from any of them becomes a memory refusal.
    results.run = std::make_unique<BiasRun>(request.samples, request.genomes,
                                            settings, *kernel);
    engine = std::make_unique<RunEngine>(request.threads);
    watch.prepare(shape);
    genomes = std::make_unique<OutcomeRecorder>(
        watch.listener(InputKind::kGenome), &results.genomes,
        request.genomes.size());
    samples = std::make_unique<OutcomeRecorder>(
        watch.listener(InputKind::kSample), &results.samples,
        request.samples.size());
    watch.start();
    // Genome files and samples report to separate recorders, each indexed within its own list.
    runBiasOnEngine(*engine, *results.run, *genomes, *samples);
    watch.finish();
  } catch (const std::bad_alloc&) {
    // finish runs on this path too, so a throw anywhere in the try still reaches it.
    watch.finish();
    // The run is dropped, so results() must not be called on a memory refusal.
    results.run.reset();
    shortOfMemory();
    return results;
  }
  const BiasResults& bias = results.run->results();
  // regionsMet's flag picks exclude (true) or include (false), and each set's record count sizes
  // the vector it returns.
  if (regions.exclude) {
    results.unmet.push_back(
        unmetOf(request.regions.exclude, *regions.exclude,
                bias.regionsMet(true, regions.exclude->recordCount())));
  }
  if (regions.include) {
    results.unmet.push_back(
        unmetOf(request.regions.include, *regions.include,
                bias.regionsMet(false, regions.include->recordCount())));
  }
  // Refusals come in a fixed order: duplicate records first, then a misfit or a run-refusing
  // fault, checked sample by sample in index order, then the expected table. Unmet regions are
  // already filled in, so they are returned with any of these refusals.
  if (bias.duplicate) {
    results.refusal = duplicateRefusal(bias);
    return results;
  }
  for (std::size_t s = 0; s < bias.samples.size(); ++s) {
    if (bias.samples[s].misfit) {
      results.refusal = misfitRefusal(bias, bias.samples[s]);
      return results;
    }
    // For kSample only the index is set; the words stay in that sample's own results.
    if (refusesTheRun(bias.samples[s].fault)) {
      results.refusal.kind = RunRefusal::Kind::kSample;
      results.refusal.sample = s;
      return results;
    }
  }
  if (!bias.expectedRefusal.empty()) {
    results.refusal =
        refusal(RunRefusal::Kind::kArgument, bias.expectedRefusal);
    return results;
  }
  // Notices are worked out only when nothing refused the run.
  results.notices = noticesOf(bias);
  return results;
}

MergeResults run(const MergeRequest& request) {
  MergeResults results;
  MergeProblem problem;
  // Building the pointer array and merging share one try, so an allocation failure in either
  // becomes kOutOfMemory.
  try {
    const std::vector<const char*> paths = pointersOf(request.reports);
    results.merged = mergeReports(paths.data(), paths.size(), &problem);
  } catch (const std::bad_alloc&) {
    // The problem is reset to its defaults before being marked out of memory, so nothing a partial
    // merge set goes into the refusal.
    problem = MergeProblem();
    problem.kind = MergeProblem::Kind::kOutOfMemory;
  }
  // A merged histogram means success; otherwise `problem.report` indexes the failing report in
  // request.reports.
  if (results.merged) return results;
  const std::string& path = request.reports[problem.report];
  std::string words;
  // kMalformed is the default, kept by kNotAReport and kLengths.
  RunRefusal::Kind kind = RunRefusal::Kind::kMalformed;
  switch (problem.kind) {
    case MergeProblem::Kind::kOpen:
      kind = RunRefusal::Kind::kOpen;
      words = "Could not merge " + path + ": " + std::strerror(problem.error);
      break;
    case MergeProblem::Kind::kRead:
      kind = RunRefusal::Kind::kRead;
      words = "Could not merge " + path + ": " + problem.text;
      break;
    case MergeProblem::Kind::kNotAReport:
      words = "Could not merge " + path + ": not a gcwindow report at line " +
              std::to_string(problem.line) + ": " + problem.text;
      break;
    case MergeProblem::Kind::kLengths:
      // Lengths are compared against the first report; e.g. report a of length 100 and report b of
      // 150 give "a has 100, b has 150".
      words = "Reports of different fragment lengths: " + request.reports[0] +
              " has " + std::to_string(problem.firstLength) + ", " + path +
              " has " + std::to_string(problem.length);
      break;
    case MergeProblem::Kind::kOverflow:
      kind = RunRefusal::Kind::kOverflow;
      words = "Could not merge " + path + ": the fragments with " +
              std::to_string(problem.gc) +
              " G/C bases would add up past 2^64 - 1";
      break;
    case MergeProblem::Kind::kOutOfMemory:
    // No merged result with kNone is also worded as a shortage of memory.
    case MergeProblem::Kind::kNone:
      kind = RunRefusal::Kind::kMemory;
      words = "Could not merge " + path +
              ": it needs more memory than is available";
      break;
  }
  results.refusal = refusal(kind, std::move(words), path, problem.error);
  return results;
}

}  // namespace gcwindow
