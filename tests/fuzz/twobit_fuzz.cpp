// libFuzzer target: arbitrary bytes behind a 2bit signature, read by the
// tool's own file scan (InputFile, TwoBitDecoder, WindowScanner) and by a
// plain reader written here from the format alone, which expands the
// records before the first fault into text for the byte-at-a-time
// reference scanner. The same file is also planned and read in ranges of
// its positions (engine/TwoBitRanges), as threads read it, which must give
// the whole read's counts and fault words. Stops on any difference in
// counts, or in whether the file was found damaged; the sanitizers stop on
// any read outside the input.
//
// Input layout: byte 0 picks the signature's byte order (bit 0) and one of
// eight fragment lengths (the other bits); the rest follows the signature.
// Built by `make fuzz` (clang, -fsanitize=fuzzer,address,undefined).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/TwoBitRanges.h"
#include "scan/ReferenceScanner.h"
#include "survey/Survey.h"

namespace {

using gcwindow::ByteSource;
using gcwindow::FileScan;
using gcwindow::GcHistogram;
using gcwindow::InputFault;
using gcwindow::ReferenceScanner;

// Inputs whose sound records hold more bases than this are skipped: records
// may share their bytes, so a small input can stand for a large text.
constexpr std::uint64_t MAX_BASES = 1 << 20;

struct Expanded {
  bool damaged = false;
  bool tooLarge = false;
  std::string sequence;  // the sound records' bases, joined
};

class Plain {
 public:
  Plain(const std::string& file, bool bigEndian)
      : file_(file), bigEndian_(bigEndian) {}

  // Whether `size` bytes at `at` are inside the file.
  bool has(std::uint64_t at, std::uint64_t size) const {
    return at <= file_.size() && size <= file_.size() - at;
  }
  std::uint64_t number(std::uint64_t at, unsigned size) const {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) {
      const std::uint64_t byte = static_cast<unsigned char>(file_[at + i]);
      value |= byte << (8 * (bigEndian_ ? size - 1 - i : i));
    }
    return value;
  }

  Expanded expand() const {
    Expanded out;
    out.damaged = true;
    if (!has(0, 16) || number(4, 4) > 1 || number(12, 4) != 0) return out;
    const unsigned offsetSize = number(4, 4) == 0 ? 4 : 8;
    const std::uint64_t count = number(8, 4);
    std::uint64_t entry = 16;
    for (std::uint64_t r = 0; r < count; ++r) {
      if (!has(entry, 1) || !has(entry, 1 + number(entry, 1) + offsetSize)) {
        return out;
      }
      entry += 1 + number(entry, 1) + offsetSize;
    }
    entry = 16;
    std::uint64_t bases = 0;
    for (std::uint64_t r = 0; r < count; ++r) {
      const std::uint64_t nameSize = number(entry, 1);
      const std::uint64_t at = number(entry + 1 + nameSize, offsetSize);
      entry += 1 + nameSize + offsetSize;
      if (!has(at, 8)) return out;
      const std::uint64_t dnaSize = number(at, 4);
      const std::uint64_t nCount = number(at + 4, 4);
      const std::uint64_t maskCountAt = at + 8 + 8 * nCount;
      if (!has(maskCountAt, 4)) return out;
      const std::uint64_t reservedAt =
          maskCountAt + 4 + 8 * number(maskCountAt, 4);
      if (!has(reservedAt, 4 + (dnaSize + 3) / 4)) return out;
      if (number(reservedAt, 4) != 0) return out;
      std::uint64_t previous = 0;
      for (std::uint64_t i = 0; i < nCount; ++i) {
        const std::uint64_t start = number(at + 8 + 4 * i, 4);
        const std::uint64_t size = number(at + 8 + 4 * (nCount + i), 4);
        if (start < previous || start + size > dnaSize) return out;
        previous = start;
      }
      bases += dnaSize;
      if (bases > MAX_BASES) {
        out.tooLarge = true;
        return out;
      }
      std::string record;
      for (std::uint64_t i = 0; i < dnaSize; ++i) {
        const unsigned byte =
            static_cast<unsigned char>(file_[reservedAt + 4 + i / 4]);
        record += "TCAG"[(byte >> (6 - 2 * (i % 4))) & 3];
      }
      for (std::uint64_t i = 0; i < nCount; ++i) {
        const std::uint64_t start = number(at + 8 + 4 * i, 4);
        const std::uint64_t size = number(at + 8 + 4 * (nCount + i), 4);
        record.replace(start, size, size, 'N');
      }
      out.sequence += record;
    }
    out.damaged = false;
    return out;
  }

 private:
  const std::string& file_;
  bool bigEndian_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 1) return 0;
  const bool bigEndian = data[0] & 1;
  static const int kFragLens[] = {0, 1, 2, 3, 5, 16, 63, 64};
  const unsigned pick = (data[0] >> 1) % 8;
  const int fragLen = kFragLens[pick];
  std::string file = bigEndian ? std::string("\x1a\x41\x27\x43", 4)
                               : std::string("\x43\x27\x41\x1a", 4);
  file.append(reinterpret_cast<const char*>(data + 1), size - 1);
  const Expanded want = Plain(file, bigEndian).expand();
  if (want.tooLarge) return 0;

  GcHistogram expected(fragLen);
  {
    ReferenceScanner reference(&expected);
    reference.startFile();
    const std::string text = ">r\n" + want.sequence + "\n";
    reference.scanBlock(text.data(), text.size());
  }
  // The file scans and their histograms, made once per fragment length:
  // their buffers are far larger than any input.
  struct Scan {
    explicit Scan(int fragLen)
        : histogram(fragLen),
          scan(&histogram),
          rangeHistogram(fragLen),
          rangeScanner(&rangeHistogram),
          ranges(fragLen) {}
    GcHistogram histogram;
    FileScan scan;
    GcHistogram rangeHistogram;
    gcwindow::WindowScanner rangeScanner;
    gcwindow::TwoBitRangeScan ranges;
    gcwindow::TwoBitPlan plan;
  };
  static std::unique_ptr<Scan> scans[8];
  if (scans[pick] == nullptr) scans[pick] = std::make_unique<Scan>(fragLen);
  GcHistogram& histogram = scans[pick]->histogram;
  FileScan& scan = scans[pick]->scan;
  histogram.clear();
  scan.open(ByteSource::ofMemory(file.data(), file.size()));
  while (scan.step()) {
  }
  const gcwindow::FileOutcome outcome = scan.finish();
  const bool damaged = outcome.fault != InputFault::kNone;
  if (damaged != want.damaged) {
    std::fprintf(stderr,
                 "damaged: the scan says %d (%s), the plain reader %d\n",
                 damaged, outcome.faultText.c_str(), want.damaged);
    std::abort();
  }
  expected.filesRead = histogram.filesRead;
  if (histogram != expected) {
    std::fprintf(stderr, "counts differ from the plain reader's, fragLen %d\n",
                 fragLen);
    std::abort();
  }

  // In ranges of 1 to 61 positions, as many as the plan allows.
  Scan& ranged = *scans[pick];
  GcHistogram& inRanges = ranged.rangeHistogram;
  inRanges.clear();
  const ByteSource source = ByteSource::ofMemory(file.data(), file.size());
  if (!ranged.plan.make(ranged.ranges.decoder(), source,
                        1 + file.size() % 61)) {
    if (!damaged) {
      std::fprintf(stderr, "a sound file was not planned\n");
      std::abort();
    }
  } else {
    char words[gcwindow::FAULT_TEXT_BYTES];
    gcwindow::describeFault(ranged.plan.fault(), ranged.plan.faultDetail(),
                            words, sizeof words);
    if (outcome.faultText != words) {
      std::fprintf(stderr, "the plan's fault \"%s\" is not \"%s\"\n", words,
                   outcome.faultText.c_str());
      std::abort();
    }
    for (std::size_t k = 0; k < ranged.plan.ranges(); ++k) {
      const gcwindow::TwoBitRangeOutcome got =
          ranged.ranges.scan(source, ranged.plan, k, ranged.rangeScanner);
      if (got.fault != InputFault::kNone) {
        std::fprintf(stderr, "range %zu ended early\n", k);
        std::abort();
      }
    }
  }
  inRanges.filesRead = histogram.filesRead;
  if (inRanges != histogram) {
    std::fprintf(stderr, "ranges count otherwise than one read, fragLen %d\n",
                 fragLen);
    std::abort();
  }
  return 0;
}
