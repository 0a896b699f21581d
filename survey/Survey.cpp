#include "survey/Survey.h"

#include <cerrno>

namespace gcwindow {

FileScan::FileScan(GcHistogram* histogram, const ScanKernel& kernel)
    : histogram_(histogram), scanner_(histogram, kernel) {}

bool FileScan::open(const char* path) {
  if (!input_.open(path)) return false;
  scanner_.startFile();
  return true;
}

void FileScan::open(ByteSource source) {
  input_.open(source);
  scanner_.startFile();
}

bool FileScan::step() {
  const char* block = nullptr;
  std::size_t size = 0;
  if (!input_.nextBlock(&block, &size)) return false;
  scanner_.scanBlock(block, size);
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
