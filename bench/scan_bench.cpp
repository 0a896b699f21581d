// The window scan alone, on a genome-like text held in memory: every kernel
// this CPU has, and the byte-at-a-time reference, at fragment lengths 50, 200
// and 5000. Reads as MB/s of FASTA text. Each run's histogram is checked
// against the reference after the timed loop, so a wrong kernel cannot look
// fast.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchGenome.h"
#include "bench/BenchMain.h"
#include "scan/KernelTable.h"
#include "scan/MultiScanner.h"
#include "scan/ReferenceScanner.h"
#include "scan/WindowScanner.h"

namespace gcwindow {
namespace {

// The benchmarks' genome (bench/BenchGenome.h).
const std::string& genome() { return benchGenome(); }

std::vector<std::uint64_t> referenceCounts(int fragLen) {
  GcHistogram histogram(fragLen);
  ReferenceScanner scanner(&histogram);
  scanner.startFile();
  scanner.scanBlock(genome().data(), genome().size());
  return std::vector<std::uint64_t>(histogram.counts(),
                                    histogram.counts() + histogram.size());
}

// The size of the blocks a plain file is read in.
constexpr std::size_t kReadBytes = 256 * 1024;

// Scans the genome once per iteration in read-sized blocks, as a plain file
// is read.
template <class Scan>
void runScan(benchmark::State& state, int fragLen, Scan scanOnce) {
  const std::string& text = genome();
  GcHistogram histogram(fragLen);
  std::int64_t runs = 0;
  for (auto _ : state) {
    scanOnce(&histogram);
    ++runs;
  }
  state.SetBytesProcessed(runs * static_cast<std::int64_t>(text.size()));
  std::vector<std::uint64_t> expected = referenceCounts(fragLen);
  for (std::uint64_t& c : expected) c *= runs;
  if (!std::equal(expected.begin(), expected.end(), histogram.counts())) {
    state.SkipWithError("WRONG COUNTS");
  }
}

void BM_ScanFile(benchmark::State& state) {
  const ScanKernel& kernel = kScanKernels[state.range(0)];
  const int fragLen = static_cast<int>(state.range(1));
  if (!kernel.available()) {
    state.SkipWithError("kernel not available on this CPU");
    return;
  }
  state.SetLabel(kernel.name);
  runScan(state, fragLen, [&](GcHistogram* histogram) {
    WindowScanner s(histogram, kernel);
    const std::string& text = genome();
    s.startFile();
    for (std::size_t at = 0; at < text.size(); at += kReadBytes) {
      const std::size_t n = std::min(kReadBytes, text.size() - at);
      s.scanBlock(text.data() + at, n);
    }
    s.finishFile();
  });
}
// Every kernel of the table, by its row.
BENCHMARK(BM_ScanFile)
    ->ArgsProduct({benchmark::CreateDenseRange(
                       0, static_cast<int>(kScanKernelCount) - 1, 1),
                   {50, 200, 5000}})
    ->Unit(benchmark::kMillisecond);

// The genome's sequence characters as the two bit streams a decoder that
// knows each position's class hands to scanBits (G/C, not a base), 64
// positions a word: the counts equal those of the text.
struct GenomeBits {
  std::vector<std::uint64_t> gc, bad;
  std::uint64_t positions = 0;
};

const GenomeBits& genomeBits() {
  static const GenomeBits bits = [] {
    GenomeBits b;
    const std::string& text = genome();
    bool header = false, lineStart = true;
    for (const char c : text) {
      const bool start = lineStart;
      lineStart = c == '\n';
      if (c == '\n') {
        header = false;
        continue;
      }
      if (start && c == '>') header = true;
      if (header) continue;
      if (b.positions % 64 == 0) {
        b.gc.push_back(0);
        b.bad.push_back(0);
      }
      const std::uint64_t bit = std::uint64_t{1} << (b.positions % 64);
      const char u = static_cast<char>(c & ~0x20);
      if (u == 'C' || u == 'G') b.gc.back() |= bit;
      if (u != 'A' && u != 'C' && u != 'G' && u != 'T') b.bad.back() |= bit;
      ++b.positions;
    }
    return b;
  }();
  return bits;
}

// Gives a scanner (WindowScanner or MultiScanner) the bit streams as one
// file, in blocks of 2^18 positions.
template <class Scanner>
void scanAsOneFile(Scanner& s, const GenomeBits& bits) {
  s.startFile();
  const std::uint64_t block = 1 << 18;
  for (std::uint64_t at = 0; at < bits.positions; at += block) {
    s.scanBits(bits.gc.data() + at / 64, bits.bad.data() + at / 64,
               std::min(block, bits.positions - at));
  }
  s.finishFile();
}

// The same genome given as bit streams, in blocks of 2^18 positions: the
// scan's cost past the text classifier. Reads as MB/s of the FASTA text the
// bits stand for, to compare with BM_ScanFile.
void BM_ScanBits(benchmark::State& state) {
  const ScanKernel& kernel = kScanKernels[state.range(0)];
  const int fragLen = static_cast<int>(state.range(1));
  if (!kernel.available()) {
    state.SkipWithError("kernel not available on this CPU");
    return;
  }
  state.SetLabel(kernel.name);
  const GenomeBits& bits = genomeBits();
  runScan(state, fragLen, [&](GcHistogram* histogram) {
    WindowScanner s(histogram, kernel);
    scanAsOneFile(s, bits);
  });
}
BENCHMARK(BM_ScanBits)
    ->ArgsProduct({benchmark::CreateDenseRange(
                       0, static_cast<int>(kScanKernelCount) - 1, 1),
                   {50, 200, 5000}})
    ->Unit(benchmark::kMillisecond);

// Four lengths at once (50, 100, 150 and 200) from the same bit streams:
// the cost of each length past the first, to set beside BM_ScanBits at 50.
// Each length's histogram is checked against the reference after the timed
// loop.
void BM_ScanBitsFourLengths(benchmark::State& state) {
  const ScanKernel& kernel = kScanKernels[state.range(0)];
  if (!kernel.available()) {
    state.SkipWithError("kernel not available on this CPU");
    return;
  }
  state.SetLabel(kernel.name);
  const GenomeBits& bits = genomeBits();
  const int lengths[] = {50, 100, 150, 200};
  std::vector<GcHistogram> histograms;
  for (const int f : lengths) histograms.emplace_back(f);
  std::vector<GcHistogram*> pointers;
  for (GcHistogram& h : histograms) pointers.push_back(&h);
  std::int64_t runs = 0;
  for (auto _ : state) {
    MultiScanner s(pointers, kernel);
    scanAsOneFile(s, bits);
    ++runs;
  }
  state.SetBytesProcessed(runs * static_cast<std::int64_t>(genome().size()));
  for (std::size_t k = 0; k < histograms.size(); ++k) {
    std::vector<std::uint64_t> expected = referenceCounts(lengths[k]);
    for (std::uint64_t& c : expected) c *= runs;
    if (!std::equal(expected.begin(), expected.end(), histograms[k].counts())) {
      state.SkipWithError("WRONG COUNTS");
      return;
    }
  }
}
BENCHMARK(BM_ScanBitsFourLengths)
    ->DenseRange(0, static_cast<int>(kScanKernelCount) - 1, 1)
    ->Unit(benchmark::kMillisecond);

void BM_ReferenceScan(benchmark::State& state) {
  const int fragLen = static_cast<int>(state.range(0));
  runScan(state, fragLen, [&](GcHistogram* histogram) {
    ReferenceScanner s(histogram);
    s.startFile();
    s.scanBlock(genome().data(), genome().size());
  });
}
BENCHMARK(BM_ReferenceScan)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gcwindow

int main(int argc, char** argv) { return gcwindow::benchMain(argc, argv); }
