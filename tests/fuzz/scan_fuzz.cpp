// libFuzzer target: scans arbitrary bytes with every kernel this CPU has and
// with the byte-at-a-time reference, and stops on any difference in counts.
// The first file is also scanned in byte ranges (RangeScan, as threads scan
// a large file), which must add up to the reference's counts for it.
//
// Input layout: bytes 0-1 pick the fragment length, byte 2 how the text is
// cut into blocks and into ranges, byte 3 how many files it is split into;
// the rest is the text. Built by `make fuzz` (clang,
// -fsanitize=fuzzer,address,undefined).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/RangeScan.h"
#include "scan/KernelTable.h"
#include "scan/MultiScanner.h"
#include "scan/ReferenceScanner.h"
#include "scan/WindowScanner.h"

namespace {

using gcwindow::GcHistogram;
using gcwindow::RangeScan;
using gcwindow::RangeText;
using gcwindow::ReferenceScanner;
using gcwindow::ScanKernel;
using gcwindow::WindowScanner;

struct Input {
  int fragLen;
  unsigned cut;
  std::vector<std::pair<const char*, std::size_t>> files;
};

Input parse(const std::uint8_t* data, std::size_t size) {
  Input in{0, 1, {}};
  if (size < 4) return in;
  const unsigned raw = data[0] | (data[1] << 8);
  // Mostly short fragments, where windows are counted; sometimes lengths
  // that take the scanner's path for long fragments.
  in.fragLen = raw & 0x8000 ? 32760 + (raw & 0x1f) : raw % 300;
  in.cut = data[2];
  const unsigned fileCount = 1 + data[3] % 3;
  const char* text = reinterpret_cast<const char*>(data + 4);
  const std::size_t length = size - 4;
  std::size_t at = 0;
  for (unsigned f = 0; f < fileCount; ++f) {
    const std::size_t end =
        f + 1 == fileCount ? length : length * (f + 1) / fileCount;
    in.files.emplace_back(text + at, end - at);
    at = end;
  }
  return in;
}

// Block sizes follow a little generator seeded by `cut`, from 1 byte to
// past a chunk, so that chunk borders fall everywhere.
template <class Scanner>
void scanInBlocks(Scanner& scanner, const char* text, std::size_t size,
                  unsigned cut) {
  std::uint32_t state = cut * 2654435761u + 1;
  std::size_t at = 0;
  while (at < size) {
    state = state * 1103515245u + 12345u;
    std::size_t n = cut == 0 ? size : 1 + (state >> 16) % 150;
    if (n > size - at) n = size - at;
    scanner.scanBlock(text + at, n);
    at += n;
  }
}

// Classifies the text of each file into bit streams, skipping header lines
// as a caller of classifyText does, and scans them for three lengths at once:
// each must count as the reference does at that length.
void checkManyLengths(const Input& in, const ScanKernel& kernel) {
  const int fragLens[] = {in.fragLen, in.fragLen / 2, in.fragLen + 37};
  std::vector<GcHistogram> expected, got;
  for (const int fragLen : fragLens) {
    expected.emplace_back(fragLen);
    got.emplace_back(fragLen);
  }
  std::vector<GcHistogram*> targets;
  for (GcHistogram& h : got) targets.push_back(&h);
  gcwindow::MultiScanner many(targets, kernel);
  for (std::size_t l = 0; l < expected.size(); ++l) {
    ReferenceScanner reference(&expected[l]);
    for (const auto& file : in.files) {
      reference.startFile();
      reference.scanBlock(file.first, file.second);
    }
  }
  std::vector<std::uint64_t> gc, bad;
  for (const auto& file : in.files) {
    many.startFile();
    const auto* text = reinterpret_cast<const unsigned char*>(file.first);
    std::size_t at = 0;
    bool lineStart = true;
    std::uint32_t state = in.cut * 2654435761u + 7;
    while (at < file.second) {
      if (lineStart && text[at] == '>') {
        while (at < file.second && text[at] != '\n') ++at;
        if (at < file.second) ++at;
        continue;
      }
      state = state * 1103515245u + 12345u;
      const std::size_t size =
          std::min<std::size_t>(1 + (state >> 16) % 300, file.second - at);
      gc.assign(size / 64 + 1, 0);
      bad.assign(size / 64 + 1, 0);
      std::uint64_t positions = 0;
      at += kernel.classifyText(lineStart, text + at, size, gc.data(),
                                bad.data(), &positions);
      many.scanBits(gc.data(), bad.data(), positions);
    }
  }
  many.finishFile();
  for (std::size_t l = 0; l < expected.size(); ++l) {
    if (got[l] != expected[l]) {
      std::fprintf(stderr,
                   "%s kernel, classified and scanned with other lengths, "
                   "differs from the reference, fragLen %d\n",
                   kernel.name, fragLens[l]);
      std::abort();
    }
  }
}

// Cut points of `size` bytes from a little generator seeded by `cut`: up to
// 16 ranges, as small as a byte, anywhere.
std::vector<std::uint64_t> cutsOf(std::size_t size, unsigned cut) {
  std::vector<std::uint64_t> cuts = {0};
  std::uint32_t state = cut * 2246822519u + 7;
  const unsigned ranges = 1 + cut % 16;
  for (unsigned r = 1; r < ranges && size > 1; ++r) {
    state = state * 1103515245u + 12345u;
    cuts.push_back(1 + (state >> 8) % (size - 1));
  }
  cuts.push_back(size);
  std::sort(cuts.begin(), cuts.end());
  return cuts;
}

// The first file's counts, range by range.
GcHistogram rangesOf(const char* text, std::size_t size, int fragLen,
                     unsigned cut) {
  GcHistogram histogram(fragLen);
  WindowScanner scanner(&histogram);
  // Small reads, so that block borders fall inside ranges too.
  RangeScan ranges(fragLen, 1 + cut % 97);
  const RangeText whole = RangeText::ofMemory(text, size);
  const std::vector<std::uint64_t> cuts = cutsOf(size, cut);
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    ranges.scan(whole, cuts[k], cuts[k + 1], scanner);
  }
  return histogram;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const Input in = parse(data, size);
  GcHistogram expected(in.fragLen);
  {
    ReferenceScanner reference(&expected);
    for (const auto& file : in.files) {
      reference.startFile();
      reference.scanBlock(file.first, file.second);
    }
  }
  for (std::size_t k = 0; k < gcwindow::kScanKernelCount; ++k) {
    const ScanKernel& kernel = gcwindow::kScanKernels[k];
    if (!kernel.available()) continue;
    GcHistogram histogram(in.fragLen);
    WindowScanner scanner(&histogram, kernel);
    for (const auto& file : in.files) {
      scanner.startFile();
      scanInBlocks(scanner, file.first, file.second, in.cut);
    }
    scanner.finishFile();
    if (histogram != expected) {
      std::fprintf(stderr, "%s kernel differs from the reference, fragLen %d\n",
                   kernel.name, in.fragLen);
      std::abort();
    }
    checkManyLengths(in, kernel);
  }
  if (!in.files.empty()) {
    const auto& first = in.files.front();
    GcHistogram firstOnly(in.fragLen);
    ReferenceScanner reference(&firstOnly);
    reference.startFile();
    reference.scanBlock(first.first, first.second);
    if (rangesOf(first.first, first.second, in.fragLen, in.cut) != firstOnly) {
      std::fprintf(stderr, "ranges differ from the reference, fragLen %d\n",
                   in.fragLen);
      std::abort();
    }
  }
  return 0;
}
