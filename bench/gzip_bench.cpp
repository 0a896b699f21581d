// The stages of inflating a gzip file in pieces, each alone, on a 32 MB
// genome-like text compressed by gzip -1, -6 and -9, pigz and igzip -1 (the
// Debian tools, run once per compressor at start-up):
//   - BM_FindBlock: the block finder walking 1 MiB of compressed bytes from
//     the middle of the file, every candidate reported; items/s are bit
//     offsets tried;
//   - BM_MarkerInflate: from a real block start in the middle, inflating
//     with an unknown window until the window is known; MB/s of text, and
//     the text that took (counter text_to_clean);
//   - BM_LocatePiece: a whole "locate piece" unit from a cut in the middle,
//     false starts included (counter false_starts);
//   - BM_PieceBody: ISA-L inflating the whole file as one piece, with its
//     CRC, and BM_GzipDecoder, the one-thread inflate of a whole read, beside
//     it; MB/s of text.
// From these, a piece's cost is locate + its text / body speed, and the
// scan's cost comes from bench/scan_bench. Each result is checked after the
// timed loop, so a wrong stage cannot look fast.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "bench/BenchGenome.h"
#include "bench/BenchMain.h"
#include "io/DeflateBlocks.h"
#include "io/GzipDecoder.h"
#include "io/GzipPieces.h"
#include "io/MarkerInflater.h"
#include "io/ReadBuffer.h"

namespace gcwindow {
namespace {

// The benchmarks' genome (bench/BenchGenome.h).
const std::string& genome() { return benchGenome(); }

const char* const kCompressors[] = {"gzip -1 -c -n", "gzip -6 -c -n",
                                    "gzip -9 -c -n", "pigz -c -n",
                                    "igzip -1 -c"};

// The genome compressed by kCompressors[index], made once.
const std::string& compressed(std::size_t index) {
  static std::map<std::size_t, std::string> files;
  auto found = files.find(index);
  if (found != files.end()) return found->second;
  const std::string in = "/tmp/gcwindow-gzip-bench.fa";
  if (FILE* f = std::fopen(in.c_str(), "wb")) {
    std::fwrite(genome().data(), 1, genome().size(), f);
    std::fclose(f);
  }
  std::string bytes;
  const std::string command = std::string(kCompressors[index]) + " < " + in;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
      bytes.append(buffer, n);
    }
    ::pclose(pipe);
  }
  std::remove(in.c_str());
  return files[index] = bytes;
}

const unsigned char* bytesOf(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// A real block start near the middle of the file: the first candidate from
// there whose window becomes known.
std::uint64_t realStartNearMiddle(const std::string& gz) {
  MarkerInflater inflater;
  std::uint64_t bit = gz.size() * 4;
  for (;;) {
    bit = findDeflateBlock(bytesOf(gz), gz.size(), bit, gz.size() * 8);
    if (bit == NO_BLOCK) return NO_BLOCK;
    inflater.start(bit, MarkerInflater::Limits());
    if (inflater.inflate(bytesOf(gz), 0, gz.size(), true) ==
        MarkerInflater::Status::kClean) {
      return bit;
    }
    ++bit;
  }
}

void BM_FindBlock(benchmark::State& state) {
  const std::string& gz = compressed(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(kCompressors[state.range(0)]);
  const std::uint64_t from = gz.size() * 4;
  const std::uint64_t to =
      std::min<std::uint64_t>(from + (8u << 20), gz.size() * 8);
  std::uint64_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (std::uint64_t bit = from;; ++bit) {
      bit = findDeflateBlock(bytesOf(gz), gz.size(), bit, to);
      if (bit == NO_BLOCK) break;
      ++found;
    }
  }
  state.SetItemsProcessed(
      static_cast<std::int64_t>(state.iterations() * (to - from)));
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * (to - from) / 8));
  state.counters["candidates"] = static_cast<double>(found);
  if (found == 0) state.SkipWithError("NO BLOCK FOUND");
}

void BM_MarkerInflate(benchmark::State& state) {
  const std::string& gz = compressed(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(kCompressors[state.range(0)]);
  const std::uint64_t start = realStartNearMiddle(gz);
  if (start == NO_BLOCK) {
    state.SkipWithError("NO START FOUND");
    return;
  }
  MarkerInflater inflater;
  std::uint64_t text = 0;
  bool clean = true;
  for (auto _ : state) {
    inflater.start(start, MarkerInflater::Limits());
    clean = clean && inflater.inflate(bytesOf(gz), 0, gz.size(), true) ==
                         MarkerInflater::Status::kClean;
    text += inflater.textLength();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text));
  state.counters["text_to_clean"] =
      static_cast<double>(text) / static_cast<double>(state.iterations());
  if (!clean) state.SkipWithError("WINDOW NOT KNOWN");
}

void BM_LocatePiece(benchmark::State& state) {
  const std::string& gz = compressed(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(kCompressors[state.range(0)]);
  const ByteSource source = ByteSource::ofMemory(gz.data(), gz.size());
  GzipPieces pieces;
  GzipPieceSettings settings;
  settings.pieceBytes = gz.size() / 4;
  if (!pieces.plan(source, gz.size(), 1, settings)) {
    state.SkipWithError("NOT CUT");
    return;
  }
  GzipPieceLocator locator;
  std::uint64_t falseStarts = 0;
  bool found = true;
  for (auto _ : state) {
    locator.locate(source, pieces.planned(), 2, &pieces.start(2));
    found = found && pieces.start(2).state == GzipPieceStart::State::kFound;
    falseStarts += pieces.start(2).falseStarts;
  }
  state.counters["false_starts"] = static_cast<double>(falseStarts) /
                                   static_cast<double>(state.iterations());
  state.counters["marker_text"] =
      static_cast<double>(pieces.start(2).markerText);
  if (!found) state.SkipWithError("NOT FOUND");
}

void BM_PieceBody(benchmark::State& state) {
  const std::string& gz = compressed(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(kCompressors[state.range(0)]);
  const ByteSource source = ByteSource::ofMemory(gz.data(), gz.size());
  GzipPlan plan;
  GzipPieceSettings settings;
  settings.pieceBytes = gz.size() / 3;
  if (!plan.make(source, gz.size(), 1, 2, settings)) {
    state.SkipWithError("NOT CUT");
    return;
  }
  GzipPieceInflater inflater;
  std::uint64_t text = 0;
  bool sound = true;
  for (auto _ : state) {
    const GzipPieceOutcome outcome = inflater.inflate(
        source, gz.size(), plan.firstBit(), nullptr, GzipPieceInflater::TO_END,
        [](const char*, std::size_t, bool) { return true; });
    sound = sound && outcome.doubt == nullptr && outcome.reachedEnd;
    text += outcome.textBytes;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text));
  if (!sound || text != state.iterations() * genome().size()) {
    state.SkipWithError("WRONG TEXT");
  }
}

void BM_GzipDecoder(benchmark::State& state) {
  const std::string& gz = compressed(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(kCompressors[state.range(0)]);
  GzipDecoder decoder;
  ReadBuffer input(256 * 1024);
  std::string out(1 << 20, '\0');
  std::uint64_t text = 0;
  for (auto _ : state) {
    input.reset(ByteSource::ofMemory(gz.data(), gz.size()));
    decoder.start(&input);
    bool done = false;
    while (!done) {
      text += decoder.decode(reinterpret_cast<unsigned char*>(&out[0]),
                             out.size(), &done);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text));
  if (text != state.iterations() * genome().size()) {
    state.SkipWithError("WRONG TEXT");
  }
}

void compressors(benchmark::internal::Benchmark* b) {
  for (std::size_t i = 0; i < sizeof kCompressors / sizeof kCompressors[0];
       ++i) {
    b->Arg(static_cast<std::int64_t>(i));
  }
}

BENCHMARK(BM_FindBlock)->Apply(compressors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkerInflate)->Apply(compressors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocatePiece)->Apply(compressors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PieceBody)->Apply(compressors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipDecoder)->Apply(compressors)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gcwindow

int main(int argc, char** argv) { return gcwindow::benchMain(argc, argv); }
