// RunReporter tells the user what a run does with each input: it turns the
// events of the run engine into the lines of Messages (each input's
// "Looking through" line and its problems, together and in command-line
// order) and the run-wide line of Progress (the oldest input not finished,
// and the bytes every thread has read).
//
// Thread-safe as SurveyListener requires. Memory: that of Messages and
// Progress.
#ifndef GCWINDOW_CLI_RUNREPORTER_H_
#define GCWINDOW_CLI_RUNREPORTER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "cli/Messages.h"
#include "cli/Progress.h"
#include "engine/RunEngine.h"
#include "runs/RunWatch.h"

namespace gcwindow {

class RunReporter : public SurveyListener {
 public:
  // Says the lines through `messages` and counts through `progress`; both
  // must outlive this object. `quiet` keeps only the lines about problems.
  // `firstIndex` is the number its inputs' lines take in `messages` from
  // (a run of several phases numbers its inputs on).
  RunReporter(Messages* messages, Progress* progress, bool quiet,
              InputKind kind = InputKind::kGenome, std::size_t firstIndex = 0);
  RunReporter(const RunReporter&) = delete;
  RunReporter& operator=(const RunReporter&) = delete;

  void opening(std::size_t index, const char* path) override;
  void finished(std::size_t index, const char* path,
                const FileOutcome& outcome) override;
  void reading(std::size_t index, const char* path) override;
  void read(std::uint64_t inputBytes, std::uint64_t textBytes) override;

 private:
  Messages* messages_;
  Progress* progress_;
  const bool quiet_;
  const InputKind kind_;
  const std::size_t firstIndex_;
};

// ShownWatch shows a run to the user: each input's lines (through a
// RunReporter for the genome files and one for the samples, numbered on
// from the genome files) and the progress line, on `messages`' stream.
// Memory: a Progress, made by prepare().
class ShownWatch : public RunWatch {
 public:
  // `quiet` keeps only the lines about problems; `messages` must outlive it.
  ShownWatch(Messages& messages, bool quiet);
  ShownWatch(const ShownWatch&) = delete;
  ShownWatch& operator=(const ShownWatch&) = delete;
  ~ShownWatch() override;

  void prepare(const RunShape& shape) override;
  void start() override;
  SurveyListener& listener(InputKind kind) override;
  void finish() override;

 private:
  Messages& messages_;
  const bool quiet_;
  std::unique_ptr<Progress> progress_;
  std::unique_ptr<RunReporter> genomes_;
  std::unique_ptr<RunReporter> samples_;
  std::size_t inputs_ = 0;
  std::int64_t bytes_ = Progress::UNKNOWN_SIZE;
  bool started_ = false;
};

}  // namespace gcwindow

#endif  // GCWINDOW_CLI_RUNREPORTER_H_
