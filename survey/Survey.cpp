#include "survey/Survey.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace gcwindow {
namespace {

// How far into a block the first line end is looked for: far enough for any
// line of a FASTA file that is not a whole sequence on one line, short
// enough to cost nothing beside the scan.
constexpr std::size_t LINE_END_PROBE_BYTES = 4096;

}  // namespace

FileScan::FileScan(GcHistogram* histogram, const ScanKernel& kernel)
    : histogram_(histogram), scanner_(histogram, kernel) {}

void FileScan::start() {
  scanner_.startFile();
  textBytes_ = 0;
  crlf_ = false;
  lastByte_ = '\0';
}

bool FileScan::open(const char* path) {
  if (!input_.open(path)) return false;
  start();
  return true;
}

void FileScan::open(ByteSource source) {
  input_.open(source);
  start();
}

// One line end per block is enough to tell a file written with CR LF; a
// block with no line feed near its start (a sequence on one line) is passed
// over.
void FileScan::checkLineEnd(const char* block, std::size_t size) {
  const std::size_t probe = std::min(size, LINE_END_PROBE_BYTES);
  const void* found = std::memchr(block, '\n', probe);
  if (found != nullptr) {
    const char* lineFeed = static_cast<const char*>(found);
    const char before = lineFeed == block ? lastByte_ : lineFeed[-1];
    if (before == '\r') crlf_ = true;
  }
  lastByte_ = block[size - 1];
}

bool FileScan::step() {
  if (input_.format().content == Content::kTwoBit) return stepTwoBit();
  const char* block = nullptr;
  std::size_t size = 0;
  if (!input_.nextBlock(&block, &size)) return false;
  if (!crlf_) checkLineEnd(block, size);
  scanner_.scanBlock(block, size);
  textBytes_ += size;
  return true;
}

// One block of a 2bit record's positions, straight into the scan; records
// follow one another in the one text of the file, as FASTA records do.
bool FileScan::stepTwoBit() {
  const std::uint64_t* gc = nullptr;
  const std::uint64_t* bad = nullptr;
  std::uint64_t positions = 0;
  while (!input_.nextBits(&gc, &bad, &positions)) {
    if (!input_.nextRecord()) return false;
  }
  scanner_.scanBits(gc, bad, positions);
  textBytes_ += positions;  // the FASTA text's sequence bytes
  return true;
}

FileOutcome FileScan::finish() {
  scanner_.finishFile();
  input_.close();
  ++histogram_->filesRead;
  FileOutcome outcome;
  outcome.opened = true;
  outcome.fault = input_.fault();
  outcome.faultText = input_.faultText();
  outcome.crlfLineEnds = crlf_;
  return outcome;
}

FileOutcome surveyFile(const char* path, GcHistogram* histogram) {
  FileScan scan(histogram);
  if (!scan.open(path)) {
    FileOutcome outcome;
    outcome.openErrno = errno;
    return outcome;
  }
  while (scan.step()) {
  }
  return scan.finish();
}

GcHistogram surveyText(const void* data, std::size_t size, int fragLen) {
  GcHistogram histogram(fragLen);
  FileScan scan(&histogram);
  scan.open(ByteSource::ofMemory(data, size));
  while (scan.step()) {
  }
  scan.finish();
  return histogram;
}

}  // namespace gcwindow
