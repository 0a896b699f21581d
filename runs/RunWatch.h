// RunWatch is a front end's view of a run as it goes: the command line shows
// each input's lines and a progress line through one, the Python package
// watches nothing. A run tells it when it is about to read, hands each input's
// events to the listener it gives for that kind of input, and tells it when
// the reading is over; the run itself keeps what became of every input, so a
// watch need not.
//
// Called from the run's threads as SurveyListener (engine/RunEngine.h) says;
// prepare, start and finish on the thread that called the run.
#ifndef GCWINDOW_RUNS_RUNWATCH_H_
#define GCWINDOW_RUNS_RUNWATCH_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/RunEngine.h"

namespace gcwindow {

// What the inputs of a run are: genome files (FASTA, 2bit), as every run
// has, or the samples of the GC bias mode, read after the genome files.
enum class InputKind { kGenome, kSample };

// The inputs a run is about to read.
struct RunShape {
  // The genome files, then the samples, by path.
  const std::vector<std::string>* genomes = nullptr;
  const std::vector<std::string>* samples = nullptr;
  // Whether the run's progress can be told in the inputs' bytes (a survey),
  // or only in inputs done (the bias mode, whose phases read more than the
  // files).
  bool bytesTold = true;

  std::size_t inputs() const {
    return (genomes != nullptr ? genomes->size() : 0) +
           (samples != nullptr ? samples->size() : 0);
  }
};

class RunWatch {
 public:
  virtual ~RunWatch() = default;
  // Makes what the watch needs for a run of `shape`, inside the run's memory
  // check: a std::bad_alloc thrown here refuses the run as one short of
  // memory, before anything is read.
  virtual void prepare(const RunShape& shape) { (void)shape; }
  // The run starts reading.
  virtual void start() {}
  // The listener told about the inputs of `kind`, numbered from 0 within
  // that kind; valid from prepare() to finish().
  virtual SurveyListener& listener(InputKind kind) = 0;
  // The run has read all it reads.
  virtual void finish() {}
};

// A watch that is told nothing.
class QuietWatch : public RunWatch {
 public:
  SurveyListener& listener(InputKind) override { return silent_; }

 private:
  SilentListener silent_;
};

}  // namespace gcwindow

#endif  // GCWINDOW_RUNS_RUNWATCH_H_
