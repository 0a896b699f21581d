#include "survey/BiasJob.h"

#include <string>
#include <vector>

namespace gcwindow {
namespace {

// Phase 1: each genome file is an input the run reads by its path.
class GenomeFiles : public RunJob {
 public:
  explicit GenomeFiles(BiasRun* run) : run_(run) {}
  unsigned threads() const override { return MAX_THREADS; }
  bool opensFiles() const override { return false; }
  void read(unsigned, InputRun& input) override {
    run_->runGenomeUnit(input.index());
    input.finish(run_->results().genomes[input.index()].outcome.file);
  }

 private:
  BiasRun* run_;
};

// Phase 2: each sample is an input the run reads by its path.
class Samples : public RunJob {
 public:
  explicit Samples(BiasRun* run) : run_(run) {}
  unsigned threads() const override { return MAX_THREADS; }
  bool opensFiles() const override { return false; }
  void read(unsigned, InputRun& input) override {
    const bool borrowed = input.borrowThread();
    run_->runSampleUnit(input.index(), borrowed ? 1 : 0);
    if (borrowed) input.giveBackThread();
    const SampleResult& sample = run_->results().samples[input.index()];
    FileOutcome outcome;
    outcome.opened = sample.fault != SampleFault::kOpen;
    if (sample.fault != SampleFault::kNone) {
      if (outcome.opened) outcome.fault = InputFault::kUnsupported;
      outcome.faultText = sample.faultText;
    }
    input.finish(outcome);
  }

 private:
  BiasRun* run_;
};

// Phase 3: the expected windows' units.
class ExpectedUnits : public RunJob {
 public:
  explicit ExpectedUnits(BiasRun* run) : run_(run) {}
  unsigned threads() const override { return MAX_THREADS; }
  bool opensFiles() const override { return false; }
  void read(unsigned, InputRun& input) override {
    run_->runExpectedUnit(input.index());
    input.finish(FileOutcome());
  }

 private:
  BiasRun* run_;
};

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

  GenomeFiles genomeJob(&run);
  engine.reserveInputs(genomeArgs.size());
  engine.run(genomeJob, genomeArgs.data(), genomeArgs.size(), genomes);
  run.finishGenome();

  Samples sampleJob(&run);
  engine.reserveInputs(sampleArgs.size());
  engine.run(sampleJob, sampleArgs.data(), sampleArgs.size(), samples);
  run.finishSamples();

  ExpectedUnits expectedJob(&run);
  SilentListener silent;
  engine.reserveInputs(run.expectedUnits());
  engine.run(expectedJob, nullptr, run.expectedUnits(), silent);
  run.finishExpected();
}

}  // namespace gcwindow
