/*
 * Counts the windows of each G/C count, for every asked length, over a range of records, and adds
 * such partial counts together. scanExpected scans each record's stored G/C and non-base bit
 * planes with one MultiScanner and closes every record with one non-base position. When grouping
 * by region, a second scanner scans bits cut out per region. Without grouping by record, genome
 * counts build up in the whole-record scanner and move out at the end. With it, takeGroup drains
 * them after each record into both the genome's histograms and that record's group.
 */
#include "bias/ExpectedScan.h"

#include <algorithm>
#include <memory>

#include "scan/BitCut.h"
#include "scan/MultiScanner.h"

namespace gcwindow {

// Lengths and group lengths new to this object are moved over whole; those it already has are
// added.
void ExpectedCounts::merge(ExpectedCounts&& part) {
  for (auto& entry : part.windows) {
    auto it = windows.find(entry.first);
    if (it == windows.end()) {
      windows.emplace(entry.first, std::move(entry.second));
    } else {
      // Window counts of one genome stay far below 2^64.
      (void)(it->second += entry.second);
    }
  }
  byGroup = byGroup || part.byGroup;
  for (auto& group : part.groups) {
    std::map<int, CountRange>& mine = groups[group.first];
    for (auto& entry : group.second) {
      auto it = mine.find(entry.first);
      if (it == mine.end()) {
        mine.emplace(entry.first, std::move(entry.second));
      } else {
        addCountRange(entry.second, &it->second);
      }
    }
  }
  // Leaves `part` empty rather than holding moved-from values.
  part = ExpectedCounts();
}

const GcHistogram* ExpectedCounts::windowsOf(int length) const {
  const auto it = windows.find(length);
  return it == windows.end() ? nullptr : &it->second;
}

const CountRange* ExpectedCounts::groupWindowsOf(std::size_t group,
                                                 int length) const {
  const auto g = groups.find(group);
  if (g == groups.end()) return nullptr;
  const auto it = g->second.find(length);
  return it == g->second.end() ? nullptr : &it->second;
}

namespace {

// The histograms of a scanner of every length, and the scanner.
struct Scanner {
  // counts[l] is the histogram of lengths[l]; the MultiScanner gets raw pointers to them, which
  // stay valid because each histogram lives in its own unique_ptr.
  Scanner(const std::vector<int>& lengths, const ScanKernel& kernel) {
    std::vector<GcHistogram*> histograms;
    for (const int length : lengths) {
      counts.push_back(std::make_unique<GcHistogram>(length));
      histograms.push_back(counts.back().get());
    }
    scanner = std::make_unique<MultiScanner>(histograms, kernel);
  }
  std::vector<std::unique_ptr<GcHistogram>> counts;
  std::unique_ptr<MultiScanner> scanner;
};

// One position that is not a base: after a record (or region) the window
// ending at its last base is judged, and no window reaches past it.
constexpr std::uint64_t NO_GC = 0;
constexpr std::uint64_t NOT_A_BASE = 1;

// Takes the windows `scanner` counted for group `group` into `result`:
// every length into the genome's when `genome`, and the lengths `keep`
// names (every length when null) into the group's.
void takeGroup(Scanner& scanner, const std::vector<int>& lengths,
               std::size_t group, const std::vector<int>* keep, bool genome,
               ExpectedCounts* result) {
  // Made on the first kept length only, so a group that keeps no length gets no entry.
  std::map<int, CountRange>* mine = nullptr;
  for (std::size_t l = 0; l < lengths.size(); ++l) {
    CountRange range = takeCountRange(scanner.counts[l].get());
    // at() needs every length's genome histogram to exist already; scanExpected creates them first
    // whenever it groups by record.
    if (genome) addCountRange(range, &result->windows.at(lengths[l]));
    if (keep != nullptr &&
        !std::binary_search(keep->begin(), keep->end(), lengths[l])) {
      continue;
    }
    if (mine == nullptr) mine = &result->groups[group];
    auto it = mine->find(lengths[l]);
    if (it == mine->end()) {
      mine->emplace(lengths[l], std::move(range));
    } else {
      addCountRange(range, &it->second);
    }
  }
}

}  // namespace

ExpectedCounts scanExpected(const GenomePlanes& planes, std::size_t first,
                            std::size_t last, const std::vector<int>& lengths,
                            const ExpectedGroups& groups,
                            const ScanKernel& kernel) {
  ExpectedCounts result;
  const bool byRecord = groups.grouping == Grouping::kRecord;
  const bool byRegion = groups.grouping == Grouping::kRegion;
  result.byGroup = byRecord || byRegion;
  Scanner whole(lengths, kernel);
  if (byRecord) {
    for (const int length : lengths) {
      result.windows.emplace(length, GcHistogram(length));
    }
  }
  std::unique_ptr<Scanner> regions;
  std::vector<std::uint64_t> cutGc;
  std::vector<std::uint64_t> cutBad;
  if (byRegion) regions = std::make_unique<Scanner>(lengths, kernel);
  // Null keeps every length; a group the map lacks gets the empty list, so it keeps no length and
  // gets no group entry, though its windows still reach the genome's.
  const auto keptFor = [&groups](std::size_t group) {
    static const std::vector<int> none;
    if (groups.wanted == nullptr)
      return static_cast<const std::vector<int>*>(nullptr);
    const auto it = groups.wanted->find(group);
    return it == groups.wanted->end() ? &none : &it->second;
  };
  for (std::size_t r = first; r < last; ++r) {
    const RecordPlanes& record = planes.record(r);
    // Each record starts afresh, so no window spans two records.
    whole.scanner->startFile();
    if (record.length() > 0) {
      whole.scanner->scanBits(record.gcWords(), record.badWords(),
                              record.length());
    }
    whole.scanner->scanBits(&NO_GC, &NOT_A_BASE, 1);
    whole.scanner->finishFile();
    if (byRecord) takeGroup(whole, lengths, r, keptFor(r), true, &result);
    if (!byRegion) continue;
    const std::vector<LabelledInterval>* labelled = groups.regionsOf(r);
    if (labelled == nullptr) continue;
    for (const LabelledInterval& region : *labelled) {
      // A region past the record's end is cut at it.
      const std::uint64_t end = std::min(region.end, record.length());
      if (region.start >= end) continue;
      const std::uint64_t count = end - region.start;
      // Bits rounded up to whole 64-bit words: 130 bits need 3.
      const std::size_t words = static_cast<std::size_t>((count + 63) / 64);
      if (cutGc.size() < words) {
        cutGc.resize(words);
        cutBad.resize(words);
      }
      // Cut from region.start, so bit 0 of each buffer is the region's first position.
      cutBits(record.gcWords(), region.start, count, cutGc.data());
      cutBits(record.badWords(), region.start, count, cutBad.data());
      regions->scanner->startFile();
      regions->scanner->scanBits(cutGc.data(), cutBad.data(), count);
      regions->scanner->scanBits(&NO_GC, &NOT_A_BASE, 1);
      regions->scanner->finishFile();
      // genome is false here because the genome's windows already come from the whole-record scan,
      // not from the regions.
      takeGroup(*regions, lengths, region.label, keptFor(region.label), false,
                &result);
    }
  }
  // Here `whole` has counted across every record, so its histograms move in once.
  if (!byRecord) {
    for (std::size_t l = 0; l < lengths.size(); ++l) {
      result.windows.emplace(lengths[l], std::move(*whole.counts[l]));
    }
  }
  return result;
}

}  // namespace gcwindow
