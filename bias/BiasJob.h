// BiasJob runs the phases of a BiasRun (bias/BiasRun.h) on a RunEngine,
// the one scheduler of every run: the genome files as inputs, then the
// samples as inputs, then the expected windows as units, each phase's
// finish step on the calling thread between them. The engine opens each
// genome file, as it opens the inputs of any run (a lack of descriptors
// waits for a close; a file that can't be opened is told as any input's),
// and the file is read through that one descriptor, in pieces or whole;
// samples are opened by their reader (SampleReader). The engine tells a
// listener about each genome file and each sample as it does about the
// inputs of any run; the expected units are told to no one. A genome file
// named "-" is the file of that name (as runBias reads it), not standard
// input.
//
// When the genome files and samples don't fit together (BiasResults::fits:
// a record name twice in the genome files, a sample aligned to another
// genome), the phases after the one that found it are not run: the results
// are no bias, and the finish steps after it are not called.
//
// A sample read while a thread is free (nothing else waits) has htslib
// inflate its BGZF blocks on one more thread, counted against the run's
// threads as a borrowed one.
#ifndef GCWINDOW_BIAS_BIASJOB_H_
#define GCWINDOW_BIAS_BIASJOB_H_

#include <cstddef>

#include "bias/BiasRun.h"
#include "engine/RunEngine.h"
#include "io/GzipPieces.h"

namespace gcwindow {

// Runs every phase of `run` on `engine`, telling `genomes` about its genome
// files (as a plain run's inputs: a FileOutcome each) and `samples` about
// its samples (opened is false when the sample could not be opened, with
// faultText saying why; fault is kUnsupported, with faultText, when it was
// read only in part or refused). A gzip genome file large enough to cut is
// read in pieces (cut as `gzipPieces` says) on every thread, when memory
// allows. Returns once every phase is finished, with the number of genome
// files read in pieces.
std::size_t runBiasOnEngine(RunEngine& engine, BiasRun& run,
                            SurveyListener& genomes, SurveyListener& samples,
                            const GzipPieceSettings& gzipPieces = {});

}  // namespace gcwindow

#endif  // GCWINDOW_BIAS_BIASJOB_H_
