/*
 * Runs one input at a time through a WindowScanner that adds to a caller's histogram. open starts
 * the scanner's per-file state and a line-end probe. step then feeds either text blocks or, for
 * 2bit files, bit streams of positions. finish ends the scanner's file, closes the input and
 * counts the file in filesRead. surveyFile and surveyText wrap that open, step and finish loop for
 * a path or for memory.
 */
#include "survey/Survey.h"

#include <cerrno>

namespace gcwindow {

FileScan::FileScan(GcHistogram* histogram, const ScanKernel& kernel)
    : histogram_(histogram), scanner_(histogram, kernel) {}

void FileScan::start() {
  scanner_.startFile();
  textBytes_ = 0;
  // The probe's period depends on the compression of the input just opened, so start runs only
  // after a successful open.
  lineEnds_ = LineEndProbe(lineEndPeriod(input_.format().compression));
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

bool FileScan::step() {
  if (input_.format().content == Content::kTwoBit) return stepTwoBit();
  const char* block = nullptr;
  std::size_t size = 0;
  if (!input_.nextBlock(&block, &size)) return false;
  lineEnds_.feed(block, size);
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
  // A false nextBits means the current record has no more positions; the loop moves on until
  // nextRecord reports that no record is left.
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
  // A file is counted here even when its read faulted; the fault is only reported in the outcome.
  ++histogram_->filesRead;
  FileOutcome outcome;
  outcome.opened = true;
  outcome.fault = input_.fault();
  outcome.faultText = input_.faultText();
  outcome.crlfLineEnds = lineEnds_.crlf();
  return outcome;
}

FileOutcome surveyFile(const char* path, GcHistogram* histogram) {
  FileScan scan(histogram);
  if (!scan.open(path)) {
    FileOutcome outcome;
    // errno is taken straight after the failed open, before another call can change it.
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
  // The outcome is dropped; only the counts are returned.
  scan.finish();
  return histogram;
}

}  // namespace gcwindow
