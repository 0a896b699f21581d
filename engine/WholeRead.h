// readWhole reads one input of a run from start to end through a scan that
// reads whole inputs (FileScan, RecordScan), as a run on one thread reads
// every input, telling the run the bytes as they are read. Compressed input
// (gzip) is decoded on a thread of its own when the run lends one (a free
// thread no other unit waits for): several gzip files go faster side by
// side, one thread each. A thread the input does not decode on is given
// back at once.
#ifndef GCWINDOW_ENGINE_WHOLEREAD_H_
#define GCWINDOW_ENGINE_WHOLEREAD_H_

#include <cstdint>

#include "engine/RunEngine.h"
#include "io/ByteSource.h"
#include "survey/Survey.h"

namespace gcwindow {

// Reads `input` (open) with `scan` to its end and returns how it went; the
// caller finishes the input.
template <class Scan>
FileOutcome readWhole(Scan& scan, InputRun& input) {
  bool borrowed = input.borrowThread();
  const auto giveBack = [&input, &borrowed] {
    if (!borrowed) return;
    input.giveBackThread();
    borrowed = false;
  };
  scan.setDecompressionThread(borrowed);
  scan.open(ByteSource::ofDescriptor(input.fd()));
  if (!scan.input().decodingThread()) giveBack();
  std::uint64_t consumed = 0;
  std::uint64_t text = 0;
  while (scan.step()) {
    input.read(scan.input().bytesConsumed() - consumed,
               scan.textBytes() - text);
    consumed = scan.input().bytesConsumed();
    text = scan.textBytes();
  }
  const FileOutcome outcome = scan.finish();
  giveBack();
  return outcome;
}

}  // namespace gcwindow

#endif  // GCWINDOW_ENGINE_WHOLEREAD_H_
