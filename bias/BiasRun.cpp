/*
 * Carries out the three phases of a BiasRun and the helpers they share. Phase 1 reads each genome
 * file into its own slot of filePlanes_, and finishGenome merges these in file order, noting the
 * first duplicate name and building each record's region reach. Phase 2 checks each sample's
 * header against the merged planes and, if it fits, counts its fragments into that sample's
 * ObservedCounts; finishSamples then gathers the lengths needed and either reads an expected table
 * or plans the units of phase 3. Phase 3 scans windows per unit, and finishExpected merges the
 * units and turns observed and expected counts into each sample's bins and summary. Each finish
 * step must follow every unit of its phase, and a phase's units read only what earlier finish
 * steps wrote, which is the order runBias follows.
 */
#include "bias/BiasRun.h"

#include <algorithm>
#include <set>

#include "bias/ExpectedTable.h"

namespace gcwindow {
namespace {

// Marks a sample record not yet looked up. Because it differs from NO_RECORD, a lookup that found
// nothing is cached as NO_RECORD and is not repeated.
constexpr std::size_t UNSET = GenomePlanes::NO_RECORD - 1;

// For one length: the share of its windows in each GC percent, and their
// mean GC percent.
struct LengthShares {
  double share[GC_BINS] = {};
  double meanGc = 0;
  bool any = false;
};

// Works from counts indexed by G/C count g over [first, last). Example: with length 4, windows[1]
// = 1 and windows[3] = 3, the total is 4, bins 25 and 75 get shares .25 and .75, and meanGc = (25
// + 3 * 75) / 4 = 62.5. If every count is zero, `any` stays false and the caller skips the length.
template <class Counts>
LengthShares sharesOf(int length, const Counts& windows, std::uint64_t first,
                      std::uint64_t last) {
  LengthShares s;
  double total = 0;
  double gcSum = 0;
  for (std::uint64_t g = first; g < last; ++g) {
    const double n = static_cast<double>(windows[g]);
    if (n == 0) continue;
    s.share[gcPercent(g, length)] += n;
    total += n;
    gcSum += n * 100.0 * static_cast<double>(g) / length;
  }
  if (total == 0) return s;
  s.any = true;
  for (double& share : s.share) share /= total;
  s.meanGc = gcSum / total;
  return s;
}

}  // namespace

// Rows that sum to zero are left out, and the map keeps lengths in increasing order.
std::map<int, std::uint64_t> ObservedCounts::lengthCounts() const {
  std::map<int, std::uint64_t> n;
  for (std::size_t l = 0; l < byLength.size(); ++l) {
    std::uint64_t sum = 0;
    for (const std::uint64_t c : byLength[l]) sum += c;
    if (sum > 0) n[static_cast<int>(l)] = sum;
  }
  return n;
}

void countFragments(SampleReader* reader, const GenomePlanes& planes,
                    Grouping grouping,
                    const std::vector<RecordRegions>& regions,
                    ObservedCounts* counts) {
  // For each sample record id, caches its planes index (or NO_RECORD), so that each name is looked
  // up at most once per sample.
  std::vector<std::size_t> toGenome;
  // Fragments on records no genome file holds, by the sample's record.
  std::vector<std::uint64_t> unknown;
  FragmentTally& tally = counts->tally;
  Fragment f;
  while (reader->next(&f)) {
    // Grows the cache to at least the header's record count. It also grows past that count when a
    // fragment names a higher id, so the index is always in range.
    if (f.record >= toGenome.size()) {
      toGenome.resize(std::max<std::size_t>(reader->recordCount(),
                                            f.record + std::size_t{1}),
                      UNSET);
    }
    std::size_t& genome = toGenome[f.record];
    if (genome == UNSET) genome = planes.find(reader->recordName(f.record));
    if (genome == GenomePlanes::NO_RECORD) {
      tally.skip(SkipReason::kUnknownRecord);
      // Sized like toGenome, so every id that can be met has a slot.
      if (f.record >= unknown.size()) unknown.resize(toGenome.size(), 0);
      ++unknown[f.record];
      continue;
    }
    const RecordPlanes& record = planes.record(genome);
    // The end is checked against the record before allBases and gcCount, so those two are only
    // asked about positions inside the record.
    if (f.end > record.length()) {
      tally.skip(SkipReason::kPastRecord);
      continue;
    }
    if (!record.allBases(f.start, f.end)) {
      tally.skip(SkipReason::kNotAcgt);
      continue;
    }
    const std::uint64_t gc = record.gcCount(f.start, f.end);
    const std::size_t length = static_cast<std::size_t>(f.end - f.start);
    // A row of length l has l + 1 slots, one for each G/C count from 0 to l, and it is allocated
    // only when a fragment of that length is first counted.
    if (length >= counts->byLength.size()) counts->byLength.resize(length + 1);
    std::vector<std::uint64_t>& row = counts->byLength[length];
    if (row.empty()) row.assign(length + 1, 0);
    ++row[gc];
    ++tally.counted;
    const int bin = gcPercent(gc, static_cast<int>(length));
    const auto count = [&](std::size_t group) {
      ObservedCounts::Group& g = counts->groups[group];
      ++g.bins[bin];
      ++g.lengths[static_cast<int>(length)];
    };
    if (grouping == Grouping::kRecord) count(genome);
    if (grouping == Grouping::kRegion && regions[genome].regions != nullptr) {
      // The regions that start at or before the fragment, back as far as
      // one of them may still reach its end.
      const std::vector<LabelledInterval>& list = *regions[genome].regions;
      const std::vector<std::uint64_t>& reach = regions[genome].reach;
      // i becomes the number of regions that start at or before the fragment's start. reach is a
      // running maximum of ends, so once reach[i-1] falls below f.end, no earlier region can hold
      // the fragment. Example: regions [0,50), [10,30), [40,100) have reach 50, 50, 100. A
      // fragment 45..60 gives i = 3; region 2 counts, and the walk stops at reach 50.
      std::size_t i = static_cast<std::size_t>(
          std::upper_bound(list.begin(), list.end(), f.start,
                           [](std::uint64_t start, const LabelledInterval& r) {
                             return start < r.start;
                           }) -
          list.begin());
      while (i > 0 && reach[i - 1] >= f.end) {
        --i;
        if (list[i].end >= f.end) count(list[i].label);
      }
    }
  }
  // The reader's own skips are added only after next() has returned false. The strict comparison
  // below keeps the lowest record id when counts tie.
  tally += reader->tally();
  for (std::size_t r = 0; r < unknown.size(); ++r) {
    if (unknown[r] > counts->mostUnknownCount) {
      counts->mostUnknownCount = unknown[r];
      counts->mostUnknown = reader->recordName(static_cast<std::uint32_t>(r));
    }
  }
}

// Header records without a length (0) and names the planes lack are skipped. recordFiles is
// grouped by file, because finishGenome appends files in order, so the record after `genome` tells
// whether `genome` was its file's last.
std::optional<RecordMisfit> misfitOf(
    const SampleReader& reader, const GenomePlanes& planes,
    const std::vector<std::size_t>& recordFiles,
    const std::vector<GenomeFileResult>& genomes) {
  for (std::size_t r = 0; r < reader.recordCount(); ++r) {
    const std::uint32_t id = static_cast<std::uint32_t>(r);
    const std::uint64_t length = reader.recordLength(id);
    if (length == 0) continue;
    const std::size_t genome = planes.find(reader.recordName(id));
    if (genome == GenomePlanes::NO_RECORD) continue;
    if (planes.record(genome).length() == length) continue;
    const std::size_t file = recordFiles[genome];
    const bool lastOfFile =
        genome + 1 == recordFiles.size() || recordFiles[genome + 1] != file;
    if (lastOfFile && !genomes[file].whole()) continue;
    RecordMisfit misfit;
    misfit.record = reader.recordName(id);
    misfit.sampleLength = length;
    misfit.genomeLength = planes.record(genome).length();
    misfit.genome = file;
    return misfit;
  }
  return std::nullopt;
}

const std::string& BiasResults::groupName(std::size_t g) const {
  return grouping == Grouping::kRegion ? labels[g] : planes.record(g).name();
}

// A duplicate is set only by finishGenome and a misfit only by runSampleUnit, so the answer can
// change between the phases.
bool BiasResults::fits() const {
  if (duplicate) return false;
  for (const SampleResult& sample : samples) {
    if (sample.misfit) return false;
  }
  return true;
}

bool BiasResults::complete() const {
  if (!fits()) return false;
  for (const GenomeFileResult& genome : genomes) {
    if (!genome.whole()) return false;
  }
  for (const SampleResult& sample : samples) {
    if (!sample.whole()) return false;
  }
  return expectedRefusal.empty();
}

// Each flag is the OR of every genome file's flag for that name. Files with shorter vectors leave
// the missing names false, and ids at or past `names` are ignored.
std::vector<bool> BiasResults::regionsMet(bool exclude,
                                          std::size_t names) const {
  std::vector<bool> any(names, false);
  for (const GenomeFileResult& genome : genomes) {
    const std::vector<bool>& some =
        exclude ? genome.outcome.excludeMet : genome.outcome.includeMet;
    for (std::size_t id = 0; id < some.size() && id < names; ++id) {
      if (some[id]) any[id] = true;
    }
  }
  return any;
}

BiasRun::BiasRun(std::vector<std::string> samples,
                 std::vector<std::string> genomes, const BiasSettings& settings,
                 const ScanKernel& kernel)
    : settings_(settings), kernel_(&kernel) {
  // Any grouping other than by record or by region, kFile included, is kept as kTotal.
  results_.grouping = settings.byGroup() ? settings.grouping : Grouping::kTotal;
  if (settings.byRegion()) {
    for (std::size_t l = 0; l < settings.include->labelCount(); ++l) {
      results_.labels.push_back(settings.include->label(l));
    }
  }
  for (std::string& path : genomes) {
    GenomeFileResult result;
    result.path = std::move(path);
    results_.genomes.push_back(std::move(result));
  }
  for (std::string& path : samples) {
    SampleResult result;
    result.path = std::move(path);
    results_.samples.push_back(std::move(result));
  }
  // One planes slot per genome file, so that phase-1 units each write only their own slot and can
  // run on any thread.
  filePlanes_.resize(results_.genomes.size());
}

void BiasRun::runGenomeUnit(std::size_t unit, int fd,
                            const GenomePieces& pieces, bool decodingThread) {
  // Writes only genomes[unit] and filePlanes_[unit]. The pieces and decoding choice pass straight
  // to loadGenomeFile.
  results_.genomes[unit].outcome =
      loadGenomeFile(fd, settings_.exclude, settings_.include,
                     &filePlanes_[unit], *kernel_, pieces, decodingThread);
}

void BiasRun::runGenomeUnit(std::size_t unit) {
  GenomeFileResult& genome = results_.genomes[unit];
  genome.outcome =
      loadGenomeFile(genome.path.c_str(), settings_.exclude, settings_.include,
                     &filePlanes_[unit], *kernel_);
}

void BiasRun::finishGenome() {
  GenomePlanes& planes = results_.planes;
  for (std::size_t file = 0; file < filePlanes_.size(); ++file) {
    GenomePlanes& mine = filePlanes_[file];
    // A name met again, in this file or in one before, would have the
    // second record left out of the planes unseen.
    if (!results_.duplicate && !mine.duplicates().empty()) {
      results_.duplicate = DuplicateRecord{mine.duplicates()[0], file, file};
    }
    for (std::size_t r = 0; r < mine.size() && !results_.duplicate; ++r) {
      const std::size_t held = planes.find(mine.record(r).name());
      if (held != GenomePlanes::NO_RECORD) {
        results_.duplicate = DuplicateRecord{mine.record(r).name(),
                                             results_.recordFiles[held], file};
      }
    }
    planes.append(std::move(mine));
    // Labels the records just appended with this file's index. Appending in file order is what
    // keeps recordFiles grouped by file.
    results_.recordFiles.resize(planes.size(), file);
  }
  filePlanes_.clear();
  // The key needs the whole genome's planes, so it is computed only after every file is merged.
  results_.tableKey = expectedTableKey(results_, settings_);
  if (!settings_.byRegion()) return;
  // One entry per planes record. Records the include set does not name keep null regions, and
  // countFragments then counts them in no label.
  regions_.assign(results_.planes.size(), RecordRegions());
  for (std::size_t r = 0; r < results_.planes.size(); ++r) {
    const std::size_t id =
        settings_.include->find(results_.planes.record(r).name());
    if (id == RegionSet::NO_RECORD) continue;
    RecordRegions& mine = regions_[r];
    mine.regions = &settings_.include->labelledRegions(id);
    std::uint64_t furthest = 0;
    // reach[i] is the furthest end among regions 0..i, and countFragments relies on this to stop
    // its backward walk.
    for (const LabelledInterval& region : *mine.regions) {
      furthest = std::max(furthest, region.end);
      mine.reach.push_back(furthest);
    }
  }
}

void BiasRun::runSampleUnit(std::size_t unit, int htsThreads) {
  SampleResult& sample = results_.samples[unit];
  SampleReader reader;
  SampleOptions options = settings_.sample;
  // -1 keeps the settings' thread count. The engine passes 0 or 1, depending on whether it lent a
  // thread.
  if (htsThreads >= 0) options.htsThreads = htsThreads;
  if (reader.open(sample.path.c_str(), options)) {
    sample.kind = reader.kind();
    sample.sortOrder = reader.sortOrder();
    // A sample aligned to another genome is refused before anything of it
    // is counted.
    sample.misfit = misfitOf(reader, results_.planes, results_.recordFiles,
                             results_.genomes);
    if (!sample.misfit) {
      countFragments(&reader, results_.planes, settings_.grouping, regions_,
                     &sample.observed);
    }
  }
  // Copied whether or not open succeeded, so a sample that failed to open still carries its fault
  // and text.
  sample.fault = reader.fault();
  sample.faultText = reader.faultText();
}

void BiasRun::finishSamples() {
  // The set both removes duplicates and sorts, so results_.lengths is increasing and holds the
  // extra lengths even when no sample has fragments of them.
  std::set<int> lengths(settings_.extraLengths.begin(),
                        settings_.extraLengths.end());
  for (const SampleResult& sample : results_.samples) {
    for (const auto& entry : sample.observed.lengthCounts()) {
      lengths.insert(entry.first);
    }
  }
  results_.lengths.assign(lengths.begin(), lengths.end());
  if (settings_.byGroup()) {
    std::map<std::size_t, std::set<int>> needed;
    for (const SampleResult& sample : results_.samples) {
      for (const auto& group : sample.observed.groups) {
        for (const auto& entry : group.second.lengths) {
          needed[group.first].insert(entry.first);
        }
      }
    }
    for (const auto& entry : needed) {
      groupLengths_[entry.first].assign(entry.second.begin(),
                                        entry.second.end());
    }
  }
  // With a table, no unit is planned, so expectedUnits() is 0 and phase 3 runs nothing.
  if (settings_.expectedTable != nullptr) {
    readExpectedTable(settings_.expectedTable, results_.tableKey,
                      results_.lengths, settings_.byGroup(), results_.planes,
                      &results_.expected, &results_.expectedRefusal);
    return;
  }
  // Runs of records of at least positionsPerUnit positions, crossed with
  // groups of lengthsPerUnit lengths.
  const std::size_t records = results_.planes.size();
  const std::size_t group = std::max<std::size_t>(1, settings_.lengthsPerUnit);
  std::size_t first = 0;
  // Records are taken until their positions reach positionsPerUnit, so a single long record forms
  // a run alone. Example: lengths of 10M, 10M and 20M against 16M give runs [0,2) and [2,3). With
  // 130 lengths and 64 per unit, each run is split into 64, 64 and 2 lengths, which makes 6 units.
  // With no lengths at all, no unit is made.
  while (first < records) {
    std::size_t last = first;
    std::uint64_t positions = 0;
    while (last < records && positions < settings_.positionsPerUnit) {
      positions += results_.planes.record(last).length();
      ++last;
    }
    for (std::size_t l = 0; l < results_.lengths.size(); l += group) {
      ExpectedUnit unit;
      unit.firstRecord = first;
      unit.lastRecord = last;
      const auto begin = results_.lengths.begin() + static_cast<long>(l);
      unit.lengths.assign(
          begin, begin + static_cast<long>(
                             std::min(group, results_.lengths.size() - l)));
      units_.push_back(std::move(unit));
    }
    first = last;
  }
}

void BiasRun::runExpectedUnit(std::size_t unit) {
  ExpectedUnit& u = units_[unit];
  ExpectedGroups groups;
  groups.grouping = settings_.grouping;
  groups.wanted = &groupLengths_;
  // Each unit writes only its own counts, and it reads the planes, regions_ and groupLengths_ as
  // finishGenome and finishSamples left them.
  groups.regionsOf = [this](std::size_t record) {
    return regions_[record].regions;
  };
  u.counts = scanExpected(results_.planes, u.firstRecord, u.lastRecord,
                          u.lengths, groups, *kernel_);
}

void BiasRun::finishExpected() {
  // After a table was read, units_ is empty and expected was already filled by readExpectedTable.
  for (ExpectedUnit& unit : units_) {
    results_.expected.merge(std::move(unit.counts));
  }
  units_.clear();
  for (SampleResult& sample : results_.samples) {
    const ObservedCounts& observed = sample.observed;
    SampleSummary& summary = sample.summary;
    summary.sample = sample.path;
    summary.tally = observed.tally;
    const std::map<int, std::uint64_t> n = observed.lengthCounts();
    summary.bins =
        expectedBins(n, results_.expected, nullptr, &summary.expectedMeanGc);
    double gcSum = 0;
    double lengthSum = 0;
    std::uint64_t total = 0;
    // Length 0 is skipped here, so it adds no observed bin and no GC percent.
    for (std::size_t l = 1; l < observed.byLength.size(); ++l) {
      const std::vector<std::uint64_t>& row = observed.byLength[l];
      for (std::size_t g = 0; g < row.size(); ++g) {
        if (row[g] == 0) continue;
        summary.bins.observed[gcPercent(g, static_cast<int>(l))] += row[g];
        gcSum += static_cast<double>(row[g]) * 100.0 * static_cast<double>(g) /
                 static_cast<double>(l);
      }
    }
    for (const auto& entry : n) {
      lengthSum +=
          static_cast<double>(entry.first) * static_cast<double>(entry.second);
      total += entry.second;
    }
    if (total > 0) {
      summary.observedMeanGc = gcSum / static_cast<double>(total);
      summary.meanLength = lengthSum / static_cast<double>(total);
      // The middle length, or the mean of the two middle ones.
      const std::uint64_t lowRank = (total - 1) / 2;
      const std::uint64_t highRank = total / 2;
      std::uint64_t seen = 0;
      double low = 0;
      double high = 0;
      bool lowFound = false;
      for (const auto& entry : n) {
        if (!lowFound && seen + entry.second > lowRank) {
          low = entry.first;
          lowFound = true;
        }
        if (seen + entry.second > highRank) {
          high = entry.first;
          break;
        }
        seen += entry.second;
      }
      summary.medianLength = (low + high) / 2;
    }
    if (!settings_.byGroup()) continue;
    // One BiasBins per record or label. Groups with no fragments keep default bins.
    sample.groups.assign(
        settings_.byRecord() ? results_.planes.size() : results_.labels.size(),
        BiasBins());
    for (const auto& entry : observed.groups) {
      const std::size_t group = entry.first;
      BiasBins bins = expectedBins(entry.second.lengths, results_.expected,
                                   &group, nullptr);
      std::copy(entry.second.bins, entry.second.bins + GC_BINS, bins.observed);
      sample.groups[group] = bins;
    }
  }
}

// Each length's window shares are weighted by its fragment count n(l). Lengths without windows are
// left out of both the bins and the mean, so the bins then sum to fewer fragments than the sample
// counted.
BiasBins expectedBins(const std::map<int, std::uint64_t>& lengths,
                      const ExpectedCounts& expected, const std::size_t* record,
                      double* meanGc) {
  BiasBins bins;
  double gcSum = 0;
  double total = 0;
  for (const auto& entry : lengths) {
    const int length = entry.first;
    LengthShares s;
    if (record == nullptr) {
      const GcHistogram* windows = expected.windowsOf(length);
      if (windows != nullptr)
        s = sharesOf(length, *windows, 0, windows->size());
    } else {
      const CountRange* windows = expected.groupWindowsOf(*record, length);
      if (windows != nullptr) {
        s = sharesOf(length, *windows, windows->first,
                     windows->first + windows->counts.size());
      }
    }
    if (!s.any) continue;
    const double n = static_cast<double>(entry.second);
    for (int b = 0; b < GC_BINS; ++b) bins.expected[b] += n * s.share[b];
    gcSum += n * s.meanGc;
    total += n;
  }
  if (meanGc != nullptr) *meanGc = total > 0 ? gcSum / total : 0;
  return bins;
}

// Ties a table to this genome's planes and both region sets, through a digest of each.
ExpectedTableKey expectedTableKey(const BiasResults& results,
                                  const BiasSettings& settings) {
  ExpectedTableKey key;
  key.genome = results.planes.digest();
  key.exclude = regionsDigest(settings.exclude);
  key.include = regionsDigest(settings.include);
  return key;
}

// Does the same work as runBiasOnEngine, in phase order on one thread, but here each genome file
// is opened by its path as given.
BiasResults runBias(std::vector<std::string> samples,
                    std::vector<std::string> genomes,
                    const BiasSettings& settings, const ScanKernel& kernel) {
  BiasRun run(std::move(samples), std::move(genomes), settings, kernel);
  for (std::size_t u = 0; u < run.genomeUnits(); ++u) run.runGenomeUnit(u);
  run.finishGenome();
  for (std::size_t u = 0; u < run.sampleUnits(); ++u) run.runSampleUnit(u);
  run.finishSamples();
  for (std::size_t u = 0; u < run.expectedUnits(); ++u) run.runExpectedUnit(u);
  run.finishExpected();
  return std::move(run.results());
}

}  // namespace gcwindow
