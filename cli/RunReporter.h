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

#include "cli/Messages.h"
#include "cli/Progress.h"
#include "engine/RunEngine.h"

namespace gcwindow {

// What the inputs a RunReporter tells of are: genome files (FASTA, 2bit),
// as every run has, or the samples of the GC bias mode.
enum class InputKind { kGenome, kSample };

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

  // Once the run is over: whether an input could not be opened or read to
  // its end (--strict), and the path of the last input on the command line
  // that opened (null for none).
  bool inputFailed() const { return inputFailed_; }
  const char* lastOpened() const { return lastOpened_; }

 private:
  static constexpr std::size_t NO_INPUT = ~std::size_t{0};

  Messages* messages_;
  Progress* progress_;
  const bool quiet_;
  const InputKind kind_;
  const std::size_t firstIndex_;
  // Set by finished, which the run tells one input at a time.
  bool inputFailed_ = false;
  std::size_t lastOpenedIndex_ = NO_INPUT;
  const char* lastOpened_ = nullptr;
};

// What a run shown to the user saw of its inputs.
struct ShownRun {
  bool inputFailed = false;
  const char* lastOpened = nullptr;  // see RunReporter::lastOpened
};

// Runs `job` on `engine` over the `count` inputs of `paths`, telling the
// user about them through `messages` (attached to `progress` for the run)
// and the progress line; `quiet` keeps only the lines about problems.
ShownRun runShown(RunEngine& engine, RunJob& job, char* const* paths,
                  std::size_t count, Progress& progress, Messages& messages,
                  bool quiet);

}  // namespace gcwindow

#endif  // GCWINDOW_CLI_RUNREPORTER_H_
