#include "bias/BiasJob.h"

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/GzipStreamShare.h"

namespace gcwindow {
namespace {

// A phase of a BiasRun: its units are the engine's inputs, each read by
// `unit` (which finishes it) on whichever thread takes it.
class Phase : public RunJob {
 public:
  using Unit = std::function<void(unsigned worker, InputRun&)>;
  explicit Phase(Unit unit) : unit_(std::move(unit)) {}
  unsigned threads() const override { return MAX_THREADS; }
  bool opensFiles() const override { return false; }
  void read(unsigned worker, InputRun& input) override { unit_(worker, input); }

 private:
  Unit unit_;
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

std::size_t runBiasOnEngine(RunEngine& engine, BiasRun& run,
                            SurveyListener& genomes, SurveyListener& samples,
                            const GzipPieceSettings& gzipPieces) {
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

  // Phase 1: each genome file is an input the run reads by its path; a
  // gzip file large enough to cut is read in pieces on every thread.
  std::unique_ptr<GzipStreamShare> stream;
  if (engine.threads() > 1) {
    try {
      stream = std::make_unique<GzipStreamShare>(run.kernel(), engine.threads(),
                                                 gzipPieces);
    } catch (const std::bad_alloc&) {
      // Short of memory for the stream, each file is read whole.
    }
  }
  Phase genomeJob([&run, &stream](unsigned worker, InputRun& input) {
    GenomePieces pieces;
    if (stream != nullptr) {
      pieces = [&stream, worker, &input](GzipRecordStream::Reader& reader) {
        std::uint64_t text = 0;
        return stream->readPath(worker, input, input.path(), reader, &text);
      };
    }
    run.runGenomeUnit(input.index(), pieces);
    input.finish(run.results().genomes[input.index()].outcome.file);
  });
  engine.reserveInputs(genomeArgs.size());
  engine.run(genomeJob, genomeArgs.data(), genomeArgs.size(), genomes);
  const std::size_t inPieces = stream != nullptr ? stream->filesRead() : 0;
  stream.reset();
  run.finishGenome();

  // Phase 2: each sample likewise; htslib inflates on a borrowed thread.
  Phase sampleJob([&run](unsigned, InputRun& input) {
    const bool borrowed = input.borrowThread();
    run.runSampleUnit(input.index(), borrowed ? 1 : 0);
    if (borrowed) input.giveBackThread();
    input.finish(sampleOutcome(run, input.index()));
  });
  engine.reserveInputs(sampleArgs.size());
  engine.run(sampleJob, sampleArgs.data(), sampleArgs.size(), samples);
  run.finishSamples();

  // Phase 3: the expected windows' units.
  Phase expectedJob([&run](unsigned, InputRun& input) {
    run.runExpectedUnit(input.index());
    input.finish(FileOutcome());
  });
  SilentListener silent;
  engine.reserveInputs(run.expectedUnits());
  engine.run(expectedJob, nullptr, run.expectedUnits(), silent);
  run.finishExpected();
  return inPieces;
}

}  // namespace gcwindow
