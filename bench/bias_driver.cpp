// bias_driver runs the GC bias mode through its library entry (BiasRun), as
// the command line will, for the benchmarks and for trying the mode by hand
// before the command line has it. Each phase's units run on up to -t threads,
// as a scheduler would run them; the time of each phase goes to stderr with
// --timing.
//
//   bias_driver [options] --observed SAMPLE [--observed SAMPLE...] GENOME...
//   bias_driver --make-table FIRST-LAST [options] GENOME... > table.tsv
//
// Options: --fragment-length L, --max-fragment N, --min-mapq Q,
// --keep-duplicates, --by-record, --exclude BED, --include BED, -t N,
// --summary FILE, --plot FILE, --picard PREFIX (PREFIX.detail_metrics and
// PREFIX.summary_metrics of the first sample), --deeptools FILE (at
// --fragment-length, else the median length), --expected TABLE, --timing.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bias/BiasRun.h"
#include "bias/ExpectedTable.h"
#include "counts/BiasBins.h"
#include "views/BiasFormats.h"
#include "views/BiasPlot.h"
#include "views/BiasTable.h"
#include "views/ExpectedTableWriter.h"

namespace {

using gcwindow::BiasRun;

// Elapsed time since `since` in seconds, as a double, from the steady clock so that a change of
// the wall clock cannot distort a phase's time.
double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since)
      .count();
}

// Runs unit(0) to unit(units - 1), each exactly once, on the calling thread plus up to threads - 1
// others; each worker takes the next index from the shared atomic counter, so units start in index
// order but may finish in any order. Returns only after every thread has joined. For example,
// threads 4 and units 2 start one extra thread; units 0 starts none, and the call returns at once.
void parallel(unsigned threads, std::size_t units,
              const std::function<void(std::size_t)>& unit) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    // The post-increment is an atomic fetch-and-add, so no two workers get the same index; each
    // worker stops at the first index at or past `units`, and the counter running beyond that does
    // no harm.
    for (std::size_t u = next++; u < units; u = next++) unit(u);
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads && t < units; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
}

// Status 2 is the exit code for bad arguments throughout main.
int usage() {
  std::fprintf(stderr,
               "usage: bias_driver [options] --observed SAMPLE... GENOME...\n"
               "       bias_driver --make-table FIRST-LAST GENOME...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  gcwindow::BiasSettings settings;
  std::vector<std::string> samples;
  std::vector<std::string> genomes;
  unsigned threads = 1;
  const char* summaryPath = nullptr;
  const char* plotPath = nullptr;
  const char* picardPrefix = nullptr;
  const char* deeptoolsPath = nullptr;
  bool timing = false;
  bool makeTable = false;
  gcwindow::RegionSet exclude;
  gcwindow::RegionSet include;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Consumes the following argument as this option's value by advancing i, so the value is not
    // read again as a genome path; an option given last exits with usage's status 2.
    const auto value = [&]() -> const char* {
      if (i + 1 >= argc) std::exit(usage());
      return argv[++i];
    };
    if (a == "--observed") {
      samples.push_back(value());
    } else if (a == "--fragment-length") {
      // std::atoi gives 0 for text that is not a number, and these three settings take the value
      // unchecked.
      settings.sample.fragmentLength = std::atoi(value());
    } else if (a == "--max-fragment") {
      settings.sample.maxFragment = std::atoi(value());
    } else if (a == "--min-mapq") {
      settings.sample.minMapq = std::atoi(value());
    } else if (a == "--keep-duplicates") {
      settings.sample.keepDuplicates = true;
    } else if (a == "--by-record") {
      settings.grouping = Grouping::kRecord;
    } else if (a == "--exclude" || a == "--include") {
      std::string message;
      // settings keep only a pointer to main's local set, which lives until main returns, and so
      // outlasts the run.
      gcwindow::RegionSet* set = a == "--exclude" ? &exclude : &include;
      if (!gcwindow::loadRegions(value(), set, &message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 2;
      }
      (a == "--exclude" ? settings.exclude : settings.include) = set;
    } else if (a == "-t") {
      // Values below 1, and non-numeric text (which std::atoi reads as 0), become 1 thread.
      threads = static_cast<unsigned>(std::max(1, std::atoi(value())));
    } else if (a == "--summary") {
      summaryPath = value();
    } else if (a == "--plot") {
      plotPath = value();
    } else if (a == "--picard") {
      picardPrefix = value();
    } else if (a == "--deeptools") {
      deeptoolsPath = value();
    } else if (a == "--expected") {
      settings.expectedTable = value();
    } else if (a == "--timing") {
      timing = true;
    } else if (a == "--make-table") {
      makeTable = true;
      int first = 0;
      int last = 0;
      // "100-102" adds the lengths 100, 101 and 102; a missing dash, a first length below 1, or a
      // last length before the first gives usage. Giving the option again appends further lengths.
      if (std::sscanf(value(), "%d-%d", &first, &last) != 2 || first < 1 ||
          last < first) {
        return usage();
      }
      for (int l = first; l <= last; ++l) settings.extraLengths.push_back(l);
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else {
      genomes.push_back(a);
    }
  }
  if (genomes.empty() || (samples.empty() && !makeTable)) return usage();
  // While the only sample reads, the other threads inflate its BGZF blocks.
  if (samples.size() == 1 && threads > 1) {
    // With -t 4 and one sample, 3 threads inflate.
    settings.sample.htsThreads = static_cast<int>(threads) - 1;
  }

  // The phases run in a fixed order, each finish call coming only after its phase's parallel call
  // has joined every unit; the genome time also includes constructing the run.
  const auto start = std::chrono::steady_clock::now();
  BiasRun run(samples, genomes, settings);
  parallel(threads, run.genomeUnits(),
           [&](std::size_t u) { run.runGenomeUnit(u); });
  run.finishGenome();
  const double genomeTime = seconds(start);
  auto phase = std::chrono::steady_clock::now();
  parallel(threads, run.sampleUnits(),
           [&](std::size_t u) { run.runSampleUnit(u); });
  run.finishSamples();
  const double sampleTime = seconds(phase);
  phase = std::chrono::steady_clock::now();
  const std::size_t units = run.expectedUnits();
  parallel(threads, units, [&](std::size_t u) { run.runExpectedUnit(u); });
  run.finishExpected();
  const double expectedTime = seconds(phase);
  gcwindow::BiasResults& results = run.results();
  if (timing) {
    std::fprintf(stderr,
                 "genome %.3f s (%zu records, %llu positions, %.1f MB of "
                 "planes)\nsamples %.3f s\nexpected %.3f s (%zu lengths, %zu "
                 "units)\n",
                 genomeTime, results.planes.size(),
                 static_cast<unsigned long long>(results.planes.positions()),
                 results.planes.bytes() / 1e6, sampleTime, expectedTime,
                 results.lengths.size(), units);
  }
  // A later failing sample overwrites the status, so the last failing sample decides between 1 and
  // 2; it can turn a genome's 1 into 2.
  int status = 0;
  for (const auto& g : results.genomes) {
    if (!g.whole()) {
      // When the file opened, the read fault's text is shown; otherwise the open's errno is shown
      // as text.
      std::fprintf(stderr, "\t!!Could not read %s: %s\n", g.path.c_str(),
                   g.outcome.file.opened
                       ? g.outcome.file.faultText.c_str()
                       : std::strerror(g.outcome.file.openErrno));
      status = 1;
    }
  }
  for (const auto& s : results.samples) {
    if (!s.whole()) {
      std::fprintf(stderr, "\t!!Could not read %s: %s\n", s.path.c_str(),
                   s.faultText.c_str());
      status = s.fault == gcwindow::SampleFault::kNeedsFragmentLength ? 2 : 1;
    }
  }
  // A refusal exits with 2 after the read messages are printed, ahead of any status they set.
  if (!results.expectedRefusal.empty()) {
    std::fprintf(stderr, "\t!!%s\n", results.expectedRefusal.c_str());
    return 2;
  }
  // When any input failed, nothing at all is written to stdout.
  if (status != 0) return status;
  // With --make-table, only the table goes to stdout; the other outputs are skipped.
  if (makeTable) {
    gcwindow::writeExpectedTable(stdout, results.expected,
                                 gcwindow::expectedTableKey(results, settings));
    return 0;
  }
  gcwindow::writeBiasHeader(stdout, settings.grouping);
  for (const auto& s : results.samples) {
    if (!settings.byRecord()) {
      gcwindow::writeBiasRows(stdout, s.path, nullptr, s.summary.bins);
      continue;
    }
    // s.records[r] is paired with the r-th record of results.planes, which supplies the row's
    // record name.
    for (std::size_t r = 0; r < s.records.size(); ++r) {
      gcwindow::writeBiasRows(stdout, s.path, &results.planes.record(r).name(),
                              s.records[r]);
    }
  }
  // Both vectors follow the samples' order, so index 0 is the first --observed sample; it is
  // non-empty here, because without --make-table main has already returned when no sample was
  // given.
  std::vector<gcwindow::SampleSummary> summaries;
  std::vector<gcwindow::BiasPlotSample> plotted;
  for (const auto& s : results.samples) {
    summaries.push_back(s.summary);
    plotted.push_back({s.path, s.summary.bins});
  }
  // Returns false when the file cannot be opened or fclose reports an error.
  const auto writeTo = [](const std::string& path,
                          const std::function<void(std::FILE*)>& write) {
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) return false;
    write(out);
    return std::fclose(out) == 0;
  };
  if (summaryPath != nullptr) {
    writeTo(summaryPath, [&](std::FILE* out) {
      gcwindow::writeBiasSummary(out, summaries);
    });
  }
  if (plotPath != nullptr) {
    writeTo(plotPath, [&](std::FILE* out) {
      gcwindow::writeBiasPlot(
          out, "GC bias: fragments against the genome's windows", plotted);
    });
  }
  const bool kept = settings.sample.keepDuplicates;
  if (picardPrefix != nullptr) {
    const std::string prefix = picardPrefix;
    writeTo(prefix + ".detail_metrics", [&](std::FILE* out) {
      gcwindow::writePicardDetail(out, summaries[0], kept);
    });
    writeTo(prefix + ".summary_metrics", [&](std::FILE* out) {
      gcwindow::writePicardSummary(out, summaries[0], kept);
    });
  }
  if (deeptoolsPath != nullptr) {
    // An explicit --fragment-length wins; otherwise the first sample's median is used, truncated
    // (182.7 gives 182), and the std::max below raises 0 to 1.
    const int length = settings.sample.fragmentLength > 0
                           ? settings.sample.fragmentLength
                           : static_cast<int>(summaries[0].medianLength);
    std::vector<std::uint64_t> observed;
    std::vector<double> expected;
    gcwindow::deeptoolsRows(results.samples[0], results.expected,
                            std::max(1, length), &observed, &expected);
    writeTo(deeptoolsPath, [&](std::FILE* out) {
      gcwindow::writeDeeptoolsFrequencies(out, observed, expected);
    });
  }
  return 0;
}
