// SurveyShare is one way the plain run (SurveyJob) shares the reading of an
// input between its threads, as io/InputShape's ReadAccess names them, each
// in files of its own:
//   - RangeShare: byte ranges of a plain file (see RangeScan);
//   - TwoBitRangeShare: ranges of a 2bit genome's positions (TwoBitRanges);
//   - BgzfShare: turns at inflating a BGZF file's blocks (BgzfDecoder);
//   - GzipPieceShare: a gzip file's pieces, located and then inflated and
//     scanned apart (GzipPieces, GzipPieceScan).
// A share holds only what it knows of the input it reads: its units, what
// they told back, and how the input is finished once its last unit is done.
//
// What the shares have in common is here: SurveyWorker, what one thread of
// the run works with, and SurveyCrew, the run's threads and settings as
// every share sees them.
//
// Memory: SurveyJob makes the workers and one share of each kind per input
// slot before the run; a share allocates nothing once made. read() runs on
// the thread that opened the input; the units on any thread (SharedWork).
#ifndef GCWINDOW_ENGINE_SURVEYSHARE_H_
#define GCWINDOW_ENGINE_SURVEYSHARE_H_

#include <memory>
#include <vector>

#include "counts/GcHistogram.h"
#include "engine/GzipPieceScan.h"
#include "engine/RangeScan.h"
#include "engine/RunEngine.h"
#include "engine/SurveyJob.h"
#include "engine/TwoBitRanges.h"
#include "io/BgzfDecoder.h"
#include "io/FileOutcome.h"
#include "io/GzipPieces.h"
#include "io/InputFault.h"
#include "io/InputShape.h"
#include "scan/WindowScanner.h"
#include "survey/Survey.h"

namespace gcwindow {

// One of the N threads of a plain run and what it works with. A thread that
// only inflates BGZF blocks has no histogram and no scanner.
struct SurveyWorker {
  // Its counts: the run's histogram for the first thread, its own for the
  // others (added to the run's at its end); null when it does not scan.
  GcHistogram* result = nullptr;
  std::unique_ptr<GcHistogram> ownResult;
  std::unique_ptr<FileScan> files;  // its scanner serves every unit
  // With two threads or more, for each way of sharing an input: how the
  // inputs it opens may be read; a range scan of plain text and one of 2bit
  // positions; the decoder of the BGZF files it opens and an inflater, which
  // every thread has, to help with any; for gzip in pieces a locator, an
  // inflater and scan, and a scanner whose histogram holds one piece's
  // counts until they join the file's.
  std::unique_ptr<InputProbe> probe;
  std::unique_ptr<RangeScan> ranges;
  std::unique_ptr<TwoBitRangeScan> twoBitRanges;
  std::unique_ptr<BgzfDecoder> bgzf;
  std::unique_ptr<BgzfInflater> inflater;
  std::unique_ptr<GzipPieceLocator> locator;
  std::unique_ptr<GzipPieceScan> pieceScan;
  std::unique_ptr<GcHistogram> pieceCounts;
  std::unique_ptr<WindowScanner> pieceScanner;
};

// The run's threads and settings, as its shares see them. Made and filled
// by SurveyJob before the run; read by every thread during it.
struct SurveyCrew {
  SurveyCrew(int fragLen, const SurveySettings& settings)
      : fragLen(fragLen), settings(settings) {}
  const int fragLen;
  const SurveySettings settings;
  std::vector<std::unique_ptr<SurveyWorker>> workers;
  // Threads 0 to scanning - 1 scan; the others only inflate BGZF blocks.
  unsigned scanning = 1;
};

class SurveyShare : public SharedWork {
 public:
  explicit SurveyShare(const SurveyCrew& crew) : crew_(crew) {}

  // Reads `input`, opened by thread `opener` and found readable in this
  // share's way: offers its units to the run's threads, or reads it on
  // `opener` with their help, and finishes it (here or in the last unit).
  // Returns false, having told the input nothing, when it is better read
  // whole: the caller then reads it whole.
  virtual bool read(unsigned opener, InputRun& input) = 0;

 protected:
  SurveyWorker& worker(unsigned w) const { return *crew_.workers[w]; }
  bool scans(unsigned w) const { return w < crew_.scanning; }

  const SurveyCrew& crew_;
};

// The outcome of an input read to `fault` (kNone: to its end).
FileOutcome outcomeOf(InputFault fault, const FaultDetail& detail);

}  // namespace gcwindow

#endif  // GCWINDOW_ENGINE_SURVEYSHARE_H_
