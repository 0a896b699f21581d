#include "bias/BiasRun.h"

#include <algorithm>
#include <set>

#include "bias/ExpectedTable.h"

namespace gcwindow {
namespace {

constexpr std::size_t UNSET = GenomePlanes::NO_RECORD - 1;

// For one length: the share of its windows in each GC percent, and their
// mean GC percent.
struct LengthShares {
  double share[GC_BINS] = {};
  double meanGc = 0;
  bool any = false;
};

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
                    bool byRecord, ObservedCounts* counts) {
  std::vector<std::size_t> toGenome;
  FragmentTally& tally = counts->tally;
  Fragment f;
  while (reader->next(&f)) {
    if (f.record >= toGenome.size()) {
      toGenome.resize(std::max<std::size_t>(reader->recordCount(),
                                            f.record + std::size_t{1}),
                      UNSET);
    }
    std::size_t& genome = toGenome[f.record];
    if (genome == UNSET) genome = planes.find(reader->recordName(f.record));
    if (genome == GenomePlanes::NO_RECORD) {
      tally.skip(SkipReason::kUnknownRecord);
      continue;
    }
    const RecordPlanes& record = planes.record(genome);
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
    if (length >= counts->byLength.size()) counts->byLength.resize(length + 1);
    std::vector<std::uint64_t>& row = counts->byLength[length];
    if (row.empty()) row.assign(length + 1, 0);
    ++row[gc];
    ++tally.counted;
    if (byRecord) {
      ObservedCounts::Record& r = counts->records[genome];
      ++r.bins[gcPercent(gc, static_cast<int>(length))];
      ++r.lengths[static_cast<int>(length)];
    }
  }
  tally += reader->tally();
}

bool BiasResults::complete() const {
  for (const GenomeFileResult& genome : genomes) {
    if (!genome.whole()) return false;
  }
  for (const SampleResult& sample : samples) {
    if (!sample.whole()) return false;
  }
  return expectedRefusal.empty();
}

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
  filePlanes_.resize(results_.genomes.size());
}

void BiasRun::runGenomeUnit(std::size_t unit, int fd,
                            const GenomePieces& pieces) {
  results_.genomes[unit].outcome =
      loadGenomeFile(fd, settings_.exclude, settings_.include,
                     &filePlanes_[unit], *kernel_, pieces);
}

void BiasRun::runGenomeUnit(std::size_t unit) {
  GenomeFileResult& genome = results_.genomes[unit];
  genome.outcome =
      loadGenomeFile(genome.path.c_str(), settings_.exclude, settings_.include,
                     &filePlanes_[unit], *kernel_);
}

void BiasRun::finishGenome() {
  for (GenomePlanes& planes : filePlanes_) {
    results_.planes.append(std::move(planes));
  }
  filePlanes_.clear();
}

void BiasRun::runSampleUnit(std::size_t unit, int htsThreads) {
  SampleResult& sample = results_.samples[unit];
  SampleReader reader;
  SampleOptions options = settings_.sample;
  if (htsThreads >= 0) options.htsThreads = htsThreads;
  if (reader.open(sample.path.c_str(), options)) {
    sample.kind = reader.kind();
    sample.sortOrder = reader.sortOrder();
    countFragments(&reader, results_.planes, settings_.byRecord,
                   &sample.observed);
  }
  sample.fault = reader.fault();
  sample.faultText = reader.faultText();
}

void BiasRun::finishSamples() {
  std::set<int> lengths(settings_.extraLengths.begin(),
                        settings_.extraLengths.end());
  for (const SampleResult& sample : results_.samples) {
    for (const auto& entry : sample.observed.lengthCounts()) {
      lengths.insert(entry.first);
    }
  }
  results_.lengths.assign(lengths.begin(), lengths.end());
  if (settings_.byRecord) {
    std::map<std::size_t, std::set<int>> needed;
    for (const SampleResult& sample : results_.samples) {
      for (const auto& record : sample.observed.records) {
        for (const auto& entry : record.second.lengths) {
          needed[record.first].insert(entry.first);
        }
      }
    }
    for (const auto& entry : needed) {
      recordLengths_[entry.first].assign(entry.second.begin(),
                                         entry.second.end());
    }
  }
  if (settings_.expectedTable != nullptr) {
    const ExpectedTableKey key = expectedTableKey(results_, settings_);
    readExpectedTable(settings_.expectedTable, key, results_.lengths,
                      settings_.byRecord, results_.planes, &results_.expected,
                      &results_.expectedRefusal);
    return;
  }
  // Runs of records of at least positionsPerUnit positions, crossed with
  // groups of lengthsPerUnit lengths.
  const std::size_t records = results_.planes.size();
  const std::size_t group = std::max<std::size_t>(1, settings_.lengthsPerUnit);
  std::size_t first = 0;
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
  u.counts =
      scanExpected(results_.planes, u.firstRecord, u.lastRecord, u.lengths,
                   settings_.byRecord, *kernel_, &recordLengths_);
}

void BiasRun::finishExpected() {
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
    if (!settings_.byRecord) continue;
    sample.records.assign(results_.planes.size(), BiasBins());
    for (const auto& entry : observed.records) {
      const std::size_t record = entry.first;
      BiasBins bins = expectedBins(entry.second.lengths, results_.expected,
                                   &record, nullptr);
      std::copy(entry.second.bins, entry.second.bins + GC_BINS, bins.observed);
      sample.records[record] = bins;
    }
  }
}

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
      const CountRange* windows = expected.recordWindowsOf(*record, length);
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

void deeptoolsRows(const SampleResult& sample, const ExpectedCounts& expected,
                   int length, std::vector<std::uint64_t>* observed,
                   std::vector<double>* expectedRows) {
  const std::uint64_t target = static_cast<std::uint64_t>(length);
  observed->assign(target + 1, 0);
  expectedRows->assign(target + 1, 0);
  // round(target g / l), halves up.
  const auto row = [target](std::uint64_t g, std::uint64_t l) {
    return (2 * target * g + l) / (2 * l);
  };
  const std::vector<std::vector<std::uint64_t>>& byLength =
      sample.observed.byLength;
  for (std::size_t l = 1; l < byLength.size(); ++l) {
    for (std::size_t g = 0; g < byLength[l].size(); ++g) {
      (*observed)[row(g, l)] += byLength[l][g];
    }
  }
  for (const auto& entry : sample.observed.lengthCounts()) {
    const GcHistogram* windows = expected.windowsOf(entry.first);
    if (windows == nullptr) continue;
    double total = 0;
    for (std::size_t g = 0; g < windows->size(); ++g) {
      total += static_cast<double>((*windows)[g]);
    }
    if (total == 0) continue;
    const double scale = static_cast<double>(entry.second) / total;
    const std::uint64_t l = static_cast<std::uint64_t>(entry.first);
    for (std::size_t g = 0; g < windows->size(); ++g) {
      (*expectedRows)[row(g, l)] += scale * static_cast<double>((*windows)[g]);
    }
  }
}

ExpectedTableKey expectedTableKey(const BiasResults& results,
                                  const BiasSettings& settings) {
  ExpectedTableKey key;
  key.genome = results.planes.digest();
  key.exclude = regionsDigest(settings.exclude);
  key.include = regionsDigest(settings.include);
  return key;
}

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
