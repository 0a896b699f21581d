// BiasRun measures the GC bias of sequencing samples against the exact
// background of a genome: for each sample, the fragments it holds (observed,
// io/SampleReader.h) by GC percent, against the fragments expected there if
// every window of the genome were as likely to be a fragment as any other of
// its length (expected).
//
// A fragment counts when it lies inside a genome record and every position
// of it is a base after masking; its GC count g is that of its positions and
// its bin the GC percent round(100 g / l), halves up, in integer arithmetic
// (counts/BiasBins.h, gcPercent). O(l, g) is the counted fragments of
// length l and G/C count g, n(l) those of length l, O_b those in bin b. H_l
// is the genome's windows of length l (bias/ExpectedScan.h: each record's
// last window included), H_l(b) those in bin b, and
//
//     E_b = sum over l of n(l) H_l(b) / H_l,
//
// so that sum E_b = sum O_b. Per record (byRecord) the same, with each
// record's own fragments and windows.
//
// A sample must fit the genome: one whose header gives a record of the
// genome another length (@SQ LN) was aligned to another genome, and is not
// counted (SampleResult::misfit); a record name met twice in the genome
// files is kept once only, and said (BiasResults::duplicate). Either makes
// the results no bias (fits()). A sample's @SQ M5 sums are not compared:
// the planes keep G/C and base bits, not the letters an MD5 sum is of.
//
// The run is a plan of units in three phases; units of a phase are
// independent (any order, any threads, each writing only its own slot) and
// each phase's finish step, on one thread, puts their results together:
//
//   1. genome files, one unit each (loadGenomeFile, from a descriptor the
//      scheduler opened), then finishGenome();
//   2. samples, one unit each (read whole against the planes), then
//      finishSamples(), which gathers the lengths every sample needs and
//      plans phase 3, or reads them from an expected table (no units);
//   3. expected windows, one unit per run of records and group of lengths
//      (scanExpected), then finishExpected(), which makes each sample's bins
//      and summary.
//
// runBias() runs the phases in order on the calling thread, opening each
// genome file itself.
//
// Memory: the genome's planes (bias/GenomePlanes.h: 0.28 bytes per base,
// the whole genome, whatever the samples' order); per sample 8 bytes per
// (length, G/C count) counted, per record with byRecord 101 bins and a count
// per length; for the expected side 8 bytes per (length, G/C count) and each
// unit's scanner. Nothing grows with the number of fragments.
#ifndef GCWINDOW_BIAS_BIASRUN_H_
#define GCWINDOW_BIAS_BIASRUN_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bias/ExpectedScan.h"
#include "bias/ExpectedTable.h"
#include "bias/GenomePlanes.h"
#include "counts/BiasBins.h"
#include "counts/FragmentTally.h"
#include "counts/Grouping.h"
#include "io/SampleReader.h"
#include "records/RegionSet.h"
#include "scan/KernelTable.h"

namespace gcwindow {

struct BiasSettings {
  // How fragments are made and filtered (fragment length, longest fragment,
  // minimum MAPQ, duplicates, CRAM reference).
  SampleOptions sample;
  // What each sample's bins are kept by besides the whole genome: kTotal
  // (and kFile) for the genome alone, kRecord for each genome record too,
  // kRegion for each label of the include regions (which must then be
  // labelled: records/RegionSet.h) too, of the fragments and windows wholly
  // inside one of the label's regions.
  Grouping grouping = Grouping::kTotal;
  bool byRecord() const { return grouping == Grouping::kRecord; }
  bool byRegion() const { return grouping == Grouping::kRegion; }
  bool byGroup() const { return byRecord() || byRegion(); }
  // Regions masked on both sides, as N; null for none. They must outlive
  // the run.
  const RegionSet* exclude = nullptr;
  const RegionSet* include = nullptr;
  // An expected table (bias/ExpectedTable.h) read in place of scanning
  // the genome's windows; null to scan.
  const char* expectedTable = nullptr;
  // Fragment lengths whose windows are counted besides the samples' (to
  // make an expected table); each 1 or more.
  std::vector<int> extraLengths;
  // Fragment lengths per expected unit, and the positions after which a
  // run of records makes a unit of its own.
  std::size_t lengthsPerUnit = 64;
  std::uint64_t positionsPerUnit = std::uint64_t{16} << 20;
};

// The fragments one sample holds.
struct ObservedCounts {
  FragmentTally tally;
  // O(l, g): byLength[l][g], empty for lengths without fragments.
  std::vector<std::vector<std::uint64_t>> byLength;
  // Kept per group, per group number (a genome record's, or a label's):
  // bins, and n(l) by length.
  struct Group {
    std::uint64_t bins[GC_BINS] = {};
    std::map<int, std::uint64_t> lengths;
  };
  std::map<std::size_t, Group> groups;
  // The sample's record with the most fragments skipped as on a record no
  // genome file holds, and how many ("" and 0 for none).
  std::string mostUnknown;
  std::uint64_t mostUnknownCount = 0;

  // n(l) for every length with fragments, in increasing length.
  std::map<int, std::uint64_t> lengthCounts() const;
};

// The labelled regions of one genome record, by start, and for each the
// furthest end of it and those before it, so that the regions holding a
// fragment are found from its start back.
struct RecordRegions {
  const std::vector<LabelledInterval>* regions = nullptr;  // null: none
  std::vector<std::uint64_t> reach;
};

// Reads `reader`'s fragments to the end against `planes` into `counts`
// (per group too, as `grouping` says: per record, or per label of the
// regions `regions` gives each planes record, for a fragment wholly inside
// one of the label's regions): each is skipped when its record is not in
// the planes (unknown record), when it reaches past the record's end (past
// record) or holds a position that is not a base (not ACGT), and counted
// otherwise. The reader's own tally is added once it has ended, and the
// record most often unknown is named (mostUnknown).
void countFragments(SampleReader* reader, const GenomePlanes& planes,
                    Grouping grouping,
                    const std::vector<RecordRegions>& regions,
                    ObservedCounts* counts);

struct GenomeFileResult {
  std::string path;
  GenomeFileOutcome outcome;
  // Whether the file was opened and read to its end.
  bool whole() const {
    return outcome.file.opened && outcome.file.fault == InputFault::kNone;
  }
};

// A record that a sample's header gives another length than the genome's
// record of that name: the sample was aligned to another genome.
struct RecordMisfit {
  std::string record;
  std::uint64_t sampleLength = 0;
  std::uint64_t genomeLength = 0;
  std::size_t genome = 0;  // the genome file holding the record
};

// A record name met a second time in the genome files, by file index (the
// same for a file that holds it twice); the second record is left out of
// the planes.
struct DuplicateRecord {
  std::string name;
  std::size_t first = 0;
  std::size_t second = 0;
};

// The first record of `reader`'s header (an alignment file's; a fragments
// file has none) that `planes` holds with another length, or nothing. A
// genome record that a fault may have cut short (the last one read from a
// genome file not read whole, by `recordFiles`: each planes record's genome
// file) is not judged: its file's fault says it.
std::optional<RecordMisfit> misfitOf(
    const SampleReader& reader, const GenomePlanes& planes,
    const std::vector<std::size_t>& recordFiles,
    const std::vector<GenomeFileResult>& genomes);

struct SampleResult {
  std::string path;
  SampleReader::Kind kind = SampleReader::Kind::kNone;
  SampleFault fault = SampleFault::kNone;
  std::string faultText;
  std::string sortOrder;
  // Set when the sample's header does not fit the genome; nothing of the
  // sample is then counted.
  std::optional<RecordMisfit> misfit;
  ObservedCounts observed;
  // Filled by finishExpected(): bins and figures over the genome, and per
  // group when the settings keep them (BiasResults::groupName names each):
  // per genome record, in the planes' order.
  SampleSummary summary;
  std::vector<BiasBins> groups;

  bool whole() const { return fault == SampleFault::kNone; }
};

struct BiasResults {
  std::vector<GenomeFileResult> genomes;
  std::vector<SampleResult> samples;
  GenomePlanes planes;
  // The genome file each planes record came from, by record.
  std::vector<std::size_t> recordFiles;
  // The first record name met twice in the genome files.
  std::optional<DuplicateRecord> duplicate;
  // Every fragment length some sample counted, increasing.
  std::vector<int> lengths;
  ExpectedCounts expected;
  // Why the expected table was refused ("" when it was not, or none given).
  std::string expectedRefusal;
  // How the genome's windows are counted: the key an expected table made by
  // or for this run carries. Set once the genome is read.
  ExpectedTableKey tableKey;
  // What each sample's groups are: kTotal (none), kRecord or kRegion; and,
  // for kRegion, the labels' names.
  Grouping grouping = Grouping::kTotal;
  std::vector<std::string> labels;

  // The name of group `g` of each sample's groups: the genome record's, or
  // the label's.
  const std::string& groupName(std::size_t g) const;

  // Whether the samples and genome files fit together: no record name
  // twice in the genome files, no sample aligned to another genome. Once
  // the genome is read (finishGenome) and again once the samples are.
  bool fits() const;

  // Whether every genome file and sample was read whole and fits, and the
  // expected side was had: a bias from part of either is wrong.
  bool complete() const;

  // Whether some genome file met a record of each of the `names` record
  // names of the --exclude (`exclude`) or --include regions.
  std::vector<bool> regionsMet(bool exclude, std::size_t names) const;
};

class BiasRun {
 public:
  // Plans a run of `samples` against the genome files `genomes`, paths as
  // given. Throws std::bad_alloc.
  BiasRun(std::vector<std::string> samples, std::vector<std::string> genomes,
          const BiasSettings& settings,
          const ScanKernel& kernel = fastestKernel());

  // The kernel it classifies and scans with.
  const ScanKernel& kernel() const { return *kernel_; }

  std::size_t genomeUnits() const { return results_.genomes.size(); }
  // Reads genome file `unit` from `fd`, open on it (a run's engine opened
  // it), offering it to `pieces` first when given; a gzip file read whole
  // is inflated on a thread of its own when `decodingThread`.
  void runGenomeUnit(std::size_t unit, int fd,
                     const GenomePieces& pieces = nullptr,
                     bool decodingThread = true);
  // Opens genome file `unit` by its path and reads it whole.
  void runGenomeUnit(std::size_t unit);
  void finishGenome();

  std::size_t sampleUnits() const { return results_.samples.size(); }
  // Reads sample `unit`; `htsThreads` (0 or more) stands in for the
  // settings' when it is not -1: threads htslib may inflate on.
  void runSampleUnit(std::size_t unit, int htsThreads = -1);
  void finishSamples();

  std::size_t expectedUnits() const { return units_.size(); }
  void runExpectedUnit(std::size_t unit);
  void finishExpected();

  BiasResults& results() { return results_; }

 private:
  struct ExpectedUnit {
    std::size_t firstRecord;
    std::size_t lastRecord;
    std::vector<int> lengths;
    ExpectedCounts counts;
  };

  BiasSettings settings_;
  const ScanKernel* kernel_;
  BiasResults results_;
  std::vector<GenomePlanes> filePlanes_;  // phase 1's slots
  std::vector<ExpectedUnit> units_;
  // Kept per group, the lengths each group's fragments have, over every
  // sample: only those are kept per group.
  GroupLengths groupLengths_;
  // Kept per region: each planes record's labelled regions.
  std::vector<RecordRegions> regions_;
};

// Runs every phase of a BiasRun on the calling thread and returns its
// results.
BiasResults runBias(std::vector<std::string> samples,
                    std::vector<std::string> genomes,
                    const BiasSettings& settings,
                    const ScanKernel& kernel = fastestKernel());

// The key an expected table made by or for `results` carries.
ExpectedTableKey expectedTableKey(const BiasResults& results,
                                  const BiasSettings& settings);

// The fragments expected in each GC percent from `n(l)` = `lengths` and the
// windows of `expected` (genome-wide, or of group `record` when not null); the
// expected mean GC percent is set in `meanGc` when not null. Lengths
// without windows add nothing.
BiasBins expectedBins(const std::map<int, std::uint64_t>& lengths,
                      const ExpectedCounts& expected, const std::size_t* record,
                      double* meanGc);

}  // namespace gcwindow

#endif  // GCWINDOW_BIAS_BIASRUN_H_
