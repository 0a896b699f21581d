#include "bias/ExpectedScan.h"

#include <algorithm>
#include <memory>

#include "scan/MultiScanner.h"

namespace gcwindow {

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
  byRecord = byRecord || part.byRecord;
  for (auto& record : part.records) {
    std::map<int, CountRange>& mine = records[record.first];
    for (auto& entry : record.second) {
      auto it = mine.find(entry.first);
      if (it == mine.end()) {
        mine.emplace(entry.first, std::move(entry.second));
        continue;
      }
      // Two parts of one record's length: add them in a histogram.
      GcHistogram sum(entry.first);
      addCountRange(it->second, &sum);
      addCountRange(entry.second, &sum);
      it->second = countRangeOf(sum);
    }
  }
  part = ExpectedCounts();
}

const GcHistogram* ExpectedCounts::windowsOf(int length) const {
  const auto it = windows.find(length);
  return it == windows.end() ? nullptr : &it->second;
}

const CountRange* ExpectedCounts::recordWindowsOf(std::size_t record,
                                                  int length) const {
  const auto r = records.find(record);
  if (r == records.end()) return nullptr;
  const auto it = r->second.find(length);
  return it == r->second.end() ? nullptr : &it->second;
}

ExpectedCounts scanExpected(const GenomePlanes& planes, std::size_t first,
                            std::size_t last, const std::vector<int>& lengths,
                            bool byRecord, const ScanKernel& kernel,
                            const RecordLengths* wanted) {
  ExpectedCounts result;
  result.byRecord = byRecord;
  std::vector<std::unique_ptr<GcHistogram>> counts;
  std::vector<GcHistogram*> histograms;
  for (const int length : lengths) {
    counts.push_back(std::make_unique<GcHistogram>(length));
    histograms.push_back(counts.back().get());
  }
  if (byRecord) {
    for (const int length : lengths) {
      result.windows.emplace(length, GcHistogram(length));
    }
  }
  MultiScanner scanner(histograms, kernel);
  // One position past the record that is not a base: the window ending at
  // the record's last base is judged, and no window reaches past it.
  const std::uint64_t noGc = 0;
  const std::uint64_t notABase = 1;
  for (std::size_t r = first; r < last; ++r) {
    const RecordPlanes& record = planes.record(r);
    scanner.startFile();
    if (record.length() > 0) {
      scanner.scanBits(record.gcWords(), record.badWords(), record.length());
    }
    scanner.scanBits(&noGc, &notABase, 1);
    scanner.finishFile();
    if (!byRecord) continue;
    const std::vector<int>* keep = nullptr;
    if (wanted != nullptr) {
      const auto it = wanted->find(r);
      static const std::vector<int> none;
      keep = it == wanted->end() ? &none : &it->second;
    }
    std::map<int, CountRange>* mine = nullptr;
    for (std::size_t l = 0; l < lengths.size(); ++l) {
      CountRange range = takeCountRange(counts[l].get());
      addCountRange(range, &result.windows.at(lengths[l]));
      if (keep != nullptr &&
          !std::binary_search(keep->begin(), keep->end(), lengths[l])) {
        continue;
      }
      if (mine == nullptr) mine = &result.records[r];
      mine->emplace(lengths[l], std::move(range));
    }
  }
  if (!byRecord) {
    for (std::size_t l = 0; l < lengths.size(); ++l) {
      result.windows.emplace(lengths[l], std::move(*counts[l]));
    }
  }
  return result;
}

}  // namespace gcwindow
