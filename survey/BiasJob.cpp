#include "survey/BiasJob.h"

#include <functional>
#include <string>
#include <vector>

namespace gcwindow {
namespace {

// A phase of a BiasRun: its units are the engine's inputs, each read by
// `unit` (which finishes it) on whichever thread takes it.
class Phase : public RunJob {
 public:
  explicit Phase(std::function<void(InputRun&)> unit)
      : unit_(std::move(unit)) {}
  unsigned threads() const override { return MAX_THREADS; }
  bool opensFiles() const override { return false; }
  void read(unsigned, InputRun& input) override { unit_(input); }

 private:
  std::function<void(InputRun&)> unit_;
};

// What became of sample `index` of `run`, as an input's outcome.
FileOutcome sampleOutcome(BiasRun& run, std::size_t index) {
  const SampleResult& sample = run.results().samples[index];
  FileOutcome outcome;
  outcome.opened = sample.fault != SampleFault::kOpen;
  if (sample.fault != SampleFault::kNone) {
    if (outcome.opened) outcome.fault = InputFault::kUnsupported;
    outcome.faultText = sample.faultText;
  }
  return outcome;
}

std::vector<const char*> pathsOf(const std::vector<std::string>& paths) {
  std::vector<const char*> out;
  for (const std::string& path : paths) out.push_back(path.c_str());
  return out;
}

}  // namespace

void runBiasOnEngine(RunEngine& engine, BiasRun& run, SurveyListener& genomes,
                     SurveyListener& samples) {
  std::vector<std::string> genomePaths;
  for (const GenomeFileResult& g : run.results().genomes) {
    genomePaths.push_back(g.path);
  }
  std::vector<std::string> samplePaths;
  for (const SampleResult& s : run.results().samples) {
    samplePaths.push_back(s.path);
  }
  const std::vector<const char*> genomeArgs = pathsOf(genomePaths);
  const std::vector<const char*> sampleArgs = pathsOf(samplePaths);

  // Phase 1: each genome file is an input the run reads by its path.
  Phase genomeJob([&run](InputRun& input) {
    run.runGenomeUnit(input.index());
    input.finish(run.results().genomes[input.index()].outcome.file);
  });
  engine.reserveInputs(genomeArgs.size());
  engine.run(genomeJob, genomeArgs.data(), genomeArgs.size(), genomes);
  run.finishGenome();

  // Phase 2: each sample likewise; htslib inflates on a borrowed thread.
  Phase sampleJob([&run](InputRun& input) {
    const bool borrowed = input.borrowThread();
    run.runSampleUnit(input.index(), borrowed ? 1 : 0);
    if (borrowed) input.giveBackThread();
    input.finish(sampleOutcome(run, input.index()));
  });
  engine.reserveInputs(sampleArgs.size());
  engine.run(sampleJob, sampleArgs.data(), sampleArgs.size(), samples);
  run.finishSamples();

  // Phase 3: the expected windows' units.
  Phase expectedJob([&run](InputRun& input) {
    run.runExpectedUnit(input.index());
    input.finish(FileOutcome());
  });
  SilentListener silent;
  engine.reserveInputs(run.expectedUnits());
  engine.run(expectedJob, nullptr, run.expectedUnits(), silent);
  run.finishExpected();
}

}  // namespace gcwindow
