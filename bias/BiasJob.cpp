#include "bias/BiasJob.h"

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/GzipStreamShare.h"
#include "io/ByteSource.h"

namespace gcwindow {
namespace {

// A phase of a BiasRun: its units are the engine's inputs, each read by
// `unit` (which finishes it) on whichever thread takes it. With `files`, the
// engine opens each input's file before `unit` reads it.
class Phase : public RunJob {
 public:
  using Unit = std::function<void(unsigned worker, InputRun&)>;
  Phase(bool files, Unit unit) : files_(files), unit_(std::move(unit)) {}
  unsigned threads() const override { return MAX_THREADS; }
  bool opensFiles() const override { return files_; }
  void read(unsigned worker, InputRun& input) override { unit_(worker, input); }

 private:
  const bool files_;
  Unit unit_;
};

// Tells `to` about the genome files of `run` by the run's own paths, and
// keeps in the run what became of a file the engine could not open: the
// engine finishes such an input itself, and no unit reads it.
class GenomeListener : public SurveyListener {
 public:
  GenomeListener(BiasRun& run, SurveyListener& to) : run_(run), to_(to) {}
  void opening(std::size_t index, const char*) override {
    to_.opening(index, pathOf(index));
  }
  void finished(std::size_t index, const char*,
                const FileOutcome& outcome) override {
    if (!outcome.opened) {
      run_.results().genomes[index].outcome = GenomeFileOutcome();
      run_.results().genomes[index].outcome.file = outcome;
    }
    to_.finished(index, pathOf(index), outcome);
  }
  void reading(std::size_t index, const char*) override {
    to_.reading(index, pathOf(index));
  }
  void read(std::uint64_t inputBytes, std::uint64_t textBytes) override {
    to_.read(inputBytes, textBytes);
  }

 private:
  const char* pathOf(std::size_t index) const {
    return run_.results().genomes[index].path.c_str();
  }
  BiasRun& run_;
  SurveyListener& to_;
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
    // The engine reads "-" as standard input, but a genome file named "-"
    // has always been read as the file of that name (runBias reads it so
    // too): the engine is given "./-", and the listener still hears "-".
    genomePaths.push_back(g.path == STDIN_PATH ? "./" + g.path : g.path);
  }
  std::vector<std::string> samplePaths;
  for (const SampleResult& s : run.results().samples) {
    samplePaths.push_back(s.path);
  }
  const std::vector<const char*> genomeArgs = pathsOf(genomePaths);
  const std::vector<const char*> sampleArgs = pathsOf(samplePaths);

  // Phase 1: each genome file is an input the engine opens, as any run's,
  // so that a lack of descriptors is met in one place; a gzip file large
  // enough to cut is read in pieces on every thread, through the engine's
  // descriptor, which is read whole when the pieces decline or are in doubt.
  std::unique_ptr<GzipStreamShare> stream;
  if (engine.threads() > 1) {
    try {
      stream = std::make_unique<GzipStreamShare>(run.kernel(), engine.threads(),
                                                 gzipPieces);
    } catch (const std::bad_alloc&) {
      // Short of memory for the stream, each file is read whole.
    }
  }
  // On one thread, no other is started: gzip is inflated where it is read.
  const bool decodingThread = engine.threads() > 1;
  Phase genomeJob(
      true, [&run, &stream, decodingThread](unsigned worker, InputRun& input) {
        GenomePieces pieces;
        // Pieces are read at their offsets: only a regular file is offered.
        if (stream != nullptr && input.regularFile() && !input.isStdin()) {
          pieces = [&stream, worker, &input](GzipRecordStream::Reader& reader) {
            std::uint64_t text = 0;
            return stream->read(worker, input, input.fd(), input.size(), reader,
                                &text);
          };
        }
        run.runGenomeUnit(input.index(), input.fd(), pieces, decodingThread);
        input.finish(run.results().genomes[input.index()].outcome.file);
      });
  GenomeListener genomeListener(run, genomes);
  engine.reserveInputs(genomeArgs.size());
  engine.run(genomeJob, genomeArgs.data(), genomeArgs.size(), genomeListener);
  const std::size_t inPieces = stream != nullptr ? stream->filesRead() : 0;
  stream.reset();
  run.finishGenome();
  // Genome files that hold a record twice measure nothing: no sample is
  // read.
  if (!run.results().fits()) return inPieces;

  // Phase 2: each sample is an input too, but its reader opens it (htslib,
  // through SampleReader), not the engine; htslib inflates on a borrowed
  // thread.
  Phase sampleJob(false, [&run](unsigned, InputRun& input) {
    const bool borrowed = input.borrowThread();
    run.runSampleUnit(input.index(), borrowed ? 1 : 0);
    if (borrowed) input.giveBackThread();
    input.finish(sampleOutcome(run, input.index()));
  });
  engine.reserveInputs(sampleArgs.size());
  engine.run(sampleJob, sampleArgs.data(), sampleArgs.size(), samples);
  run.finishSamples();
  // A sample aligned to another genome refuses the run: no window is
  // counted for it.
  if (!run.results().fits()) return inPieces;

  // Phase 3: the expected windows' units.
  Phase expectedJob(false, [&run](unsigned, InputRun& input) {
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
