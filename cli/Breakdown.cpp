#include "cli/Breakdown.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "cli/Driver.h"
#include "cli/Messages.h"
#include "cli/Progress.h"
#include "report/CountRange.h"
#include "report/GcHistogram.h"
#include "report/Plot.h"
#include "report/SeriesPlot.h"
#include "report/TidyTable.h"
#include "survey/ParallelSurvey.h"
#include "survey/RecordScan.h"
#include "survey/RegionSet.h"

namespace gcwindow {
namespace {

// The longest fragment length the command line asks for, read without
// allocating anything; lengths that are refused count as 0.
int longestAsked(const CommandLine& command, char** argv) {
  const auto length = [](const char* text) {
    const FragLen parsed = parseFragLen(text);
    return parsed.status == FragLenStatus::kOk ? static_cast<int>(parsed.value)
                                               : 0;
  };
  if (command.lengths == nullptr) return length(argv[command.fragLenIndex]);
  int longest = 0;
  for (const char* item = command.lengths; item != nullptr;) {
    longest = std::max(longest, length(item));
    item = std::strchr(item, ',');
    if (item != nullptr) ++item;
  }
  return longest;
}

// Refuses a run that can't have the memory it needs, naming `fragLen`.
int refuseForMemory(int fragLen, std::FILE* err) {
  std::fprintf(err,
               "\t!!Fragment length %d needs more memory than is available\n",
               fragLen);
  return EXIT_BAD_COMMAND;
}

// Reads the BED file `path` into `regions`. Returns false after a line on
// `err`.
bool readRegions(const char* path, std::optional<RegionSet>* regions,
                 std::FILE* err) {
  std::string message;
  try {
    regions->emplace();
    if (loadRegions(path, &**regions, &message)) return true;
  } catch (const std::bad_alloc&) {
    regions->reset();
    std::fprintf(err, "\t!!Could not read regions file %s: %s\n",
                 printable(path).c_str(), std::strerror(ENOMEM));
    return false;
  }
  std::fprintf(err, "\t!!%s\n", printable(message.c_str()).c_str());
  return false;
}

// Says, for the regions of `path`, how many record names met no record of
// the files read, and the first of them.
void sayUnmet(const char* path, const RegionSet& regions,
              const std::vector<bool>& met, std::FILE* err) {
  std::size_t unmet = 0;
  std::size_t first = 0;
  for (std::size_t id = 0; id < met.size(); ++id) {
    if (met[id]) continue;
    if (unmet++ == 0) first = id;
  }
  if (unmet == 1) {
    std::fprintf(err, "\t!!Regions file %s names 1 record no file holds: %s\n",
                 printable(path).c_str(),
                 printable(regions.recordName(first).c_str()).c_str());
  } else if (unmet > 1) {
    std::fprintf(err,
                 "\t!!Regions file %s names %zu records no file holds, the "
                 "first %s\n",
                 printable(path).c_str(), unmet,
                 printable(regions.recordName(first).c_str()).c_str());
  }
}

// The lines of the chart: the first MAX_SERIES distributions of the table,
// and how many there were.
class ChartSeries {
 public:
  void add(std::string name, const CountRange& counts) {
    if (kept_.size() < MAX_SERIES) kept_.push_back({std::move(name), counts});
    ++count_;
  }
  const std::vector<PlotSeries>& kept() const { return kept_; }
  std::size_t count() const { return count_; }

 private:
  std::vector<PlotSeries> kept_;
  std::size_t count_ = 0;
};

// Writes a chart to the file `path` with `write`. Returns EXIT_OK, or
// EXIT_WRITE_FAILED after a line on `err`.
template <class Write>
int writePlotTo(const char* path, Write write, std::FILE* err) {
  errno = 0;
  std::FILE* file = std::fopen(path, "w");
  if (file != nullptr) {
    write(file);
    const bool writeFailed = std::ferror(file) != 0;
    if (std::fclose(file) == 0 && !writeFailed) return EXIT_OK;
  }
  std::fprintf(err, "\t!!Could not write the plot %s: %s\n",
               printable(path).c_str(),
               std::strerror(errno != 0 ? errno : EIO));
  return EXIT_WRITE_FAILED;
}

std::string lengthsText(const std::vector<int>& fragLens) {
  std::string text = fragLens.size() == 1 ? "length " : "lengths ";
  for (std::size_t l = 0; l < fragLens.size(); ++l) {
    text += (l == 0 ? "" : ", ") + std::to_string(fragLens[l]);
  }
  return text;
}

// Ends the table on `out`: the rows of `totals` (one per length, when the
// table has no file column), then the line chart of `chart` when
// --plot asks for it. Returns EXIT_OK, or EXIT_WRITE_FAILED after a line on
// `err`.
int writeTable(const CommandLine& command, const std::vector<int>& fragLens,
               const std::vector<GcHistogram>& totals, char** argv, int argc,
               std::uint64_t filesRead, TidyTable* tidy, ChartSeries* chart,
               std::FILE* out, std::FILE* err) {
  for (const GcHistogram& total : totals) {
    tidy->writeRows("", "", total);
    chart->add(lengthsText({total.fragLen()}), countRangeOf(total));
  }
  const int status = checkWritten(out, "the table", err);
  if (command.plotPath == nullptr) return status;
  const bool oneFile = argc - command.fileIndex == 1;
  const std::string title =
      "GC content of fragments of " + lengthsText(fragLens) +
      (oneFile ? std::string(" in ") + argv[command.fileIndex] : "");
  const std::string subtitle = std::to_string(filesRead) +
                               (filesRead == 1 ? " file" : " files") +
                               " \u00b7 share of each distribution's fragments";
  const int plotted = writePlotTo(
      command.plotPath,
      [&](std::FILE* file) {
        writeSeriesPlot(file, title, subtitle, chart->kept());
      },
      err);
  if (plotted == EXIT_OK && chart->count() > MAX_SERIES) {
    std::fprintf(
        err, "\tThe plot %s shows the first %zu of %zu distributions\n",
        printable(command.plotPath).c_str(), MAX_SERIES, chart->count());
  }
  return plotted == EXIT_OK ? status : EXIT_WRITE_FAILED;
}

}  // namespace

bool readLengthList(const char* text, std::vector<int>* fragLens,
                    std::FILE* err) {
  const std::string list(text);
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = list.find(',', from);
    const std::string item =
        list.substr(from, comma == std::string::npos ? comma : comma - from);
    int fragLen = 0;
    if (!readFragLen(item.c_str(), &fragLen, err)) return false;
    if (std::find(fragLens->begin(), fragLens->end(), fragLen) !=
        fragLens->end()) {
      std::fprintf(err, "\t!!Fragment length %d is given twice in --lengths\n",
                   fragLen);
      return false;
    }
    fragLens->push_back(fragLen);
    if (comma == std::string::npos) return true;
    from = comma + 1;
  }
}

int runBreakdown(const CommandLine& command, int argc, char** argv,
                 const ScanKernel& kernel, std::FILE* out, std::FILE* err) {
  // Asked first, since reading the lengths and regions already allocates.
  if (!heapHasRoom()) return refuseForMemory(longestAsked(command, argv), err);
  ScanPlan plan;
  if (command.lengths != nullptr) {
    if (!readLengthList(command.lengths, &plan.fragLens, err)) {
      return EXIT_BAD_COMMAND;
    }
  } else {
    int fragLen = 0;
    if (!readFragLen(argv[command.fragLenIndex], &fragLen, err)) {
      return EXIT_BAD_COMMAND;
    }
    plan.fragLens.push_back(fragLen);
  }
  // The regions are read whole before any FASTA file, so that a malformed
  // line refuses the run rather than cutting it short.
  std::optional<RegionSet> exclude, include;
  if (command.excludePath != nullptr &&
      !readRegions(command.excludePath, &exclude, err)) {
    return EXIT_BAD_COMMAND;
  }
  if (command.includePath != nullptr &&
      !readRegions(command.includePath, &include, err)) {
    return EXIT_BAD_COMMAND;
  }
  plan.withinRecords = command.withinRecords;
  plan.byRecord = command.groupBy == GroupBy::kRecord;
  plan.exclude = exclude ? &*exclude : nullptr;
  plan.include = include ? &*include : nullptr;

  // Everything the run needs is made before the first file, so that a run
  // short of memory is refused rather than cut short: a RecordScan for each
  // thread that scans files, at most one per file.
  const std::size_t fileCount =
      static_cast<std::size_t>(argc - command.fileIndex);
  const unsigned threads =
      command.threads != 0 ? command.threads : availableCpus();
  const std::size_t scanners =
      std::max<std::size_t>(1, std::min<std::size_t>(threads, fileCount));
  std::vector<GcHistogram> totals;
  std::vector<std::unique_ptr<RecordScan>> scans;
  std::unique_ptr<Progress> progress;
  try {
    if (command.groupBy == GroupBy::kNone) {
      for (const int fragLen : plan.fragLens) totals.emplace_back(fragLen);
    }
    scans.push_back(std::make_unique<RecordScan>(plan, kernel));
    progress = Progress::forStream(err, !command.quiet);
  } catch (const std::bad_alloc&) {
    return refuseForMemory(longestAsked(command, argv), err);
  }
  try {
    while (scans.size() < scanners) {
      scans.push_back(std::make_unique<RecordScan>(plan, kernel));
    }
  } catch (const std::bad_alloc&) {
    // Short of memory for more, the run scans its files on fewer threads,
    // with the same counts.
  }
  // Threads beyond the scanning ones inflate gzip: one scanner gets a
  // second thread for it, several inflate on their own threads; -t 1 starts
  // no thread at all.
  for (const auto& scan : scans) {
    scan->setDecompressionThread(scans.size() == 1 && threads > 1);
  }

  const bool table =
      command.groupBy != GroupBy::kNone || command.lengths != nullptr;
  TidyTable tidy(out, command.groupBy == GroupBy::kFile ? TableKeys::kFile
                      : command.groupBy == GroupBy::kRecord
                          ? TableKeys::kFileAndRecord
                          : TableKeys::kNone);
  if (table) tidy.writeHeader();
  ChartSeries chart;
  const bool manyLengths = plan.fragLens.size() > 1;
  // A series' name in the chart's legend: what tells it apart.
  const auto seriesName = [&](const char* path, const std::string* record,
                              int fragLen) {
    std::string name;
    if (record == nullptr) {
      name = path;
    } else {
      name = fileCount > 1 ? std::string(path) + " " + *record : *record;
    }
    if (manyLengths) {
      name += (name.empty() ? "" : ", ") + std::string("length ") +
              std::to_string(fragLen);
    }
    return name;
  };

  const int firstPath = command.fileIndex;
  progress->startRun(static_cast<std::size_t>(argc - firstPath),
                     runBytes(argc - firstPath, argv + firstPath));
  Messages messages(err);
  messages.attach(progress.get());
  std::uint64_t filesRead = 0;
  bool inputFailed = false;
  const char* lastOpened = nullptr;
  // Files are taken in command-line order by whichever thread is free, and
  // each file's results are written in that order too: a thread that ends a
  // file waits for the files before it to be written, so a run holds the
  // results of at most one file per thread.
  std::mutex mutex;
  std::condition_variable written;
  std::size_t nextFile = 0;     // the next file to scan
  std::size_t nextWritten = 0;  // the next file whose results are written
  const auto addResults = [&](const char* path, const FileOutcome& outcome,
                              const RecordScan& scan) {
    inputFailed |= !outcome.opened || outcome.fault != InputFault::kNone;
    if (!outcome.opened) return;
    lastOpened = path;
    ++filesRead;
    for (std::size_t l = 0; l < plan.fragLens.size(); ++l) {
      const int fragLen = plan.fragLens[l];
      switch (command.groupBy) {
        case GroupBy::kNone:
          addCountRange(scan.fileCounts(l), &totals[l]);
          ++totals[l].filesRead;
          break;
        case GroupBy::kFile:
          tidy.writeRows(path, "", scan.fileCounts(l));
          chart.add(seriesName(path, nullptr, fragLen), scan.fileCounts(l));
          break;
        case GroupBy::kRecord:
          break;
      }
    }
    if (command.groupBy == GroupBy::kRecord) {
      for (const RecordCounts& record : scan.records()) {
        for (std::size_t l = 0; l < plan.fragLens.size(); ++l) {
          tidy.writeRows(path, record.name, record.byLength[l]);
          chart.add(seriesName(path, &record.name, plan.fragLens[l]),
                    record.byLength[l]);
        }
      }
    }
  };
  const auto work = [&](RecordScan& scan) {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex);
      const std::size_t index = nextFile++;
      lock.unlock();
      if (index >= fileCount) return;
      const char* const path = argv[firstPath + static_cast<int>(index)];
      const FileOutcome outcome =
          surveyInput(index, path, command.quiet, scan, *progress, messages);
      lock.lock();
      written.wait(lock, [&] { return nextWritten == index; });
      addResults(path, outcome, scan);
      ++nextWritten;
      written.notify_all();
    }
  };
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < scans.size(); ++t) {
    try {
      helpers.emplace_back(work, std::ref(*scans[t]));
    } catch (const std::system_error&) {
      break;  // fewer threads, the same counts
    } catch (const std::bad_alloc&) {
      break;  // no memory for the thread's state: likewise
    }
  }
  work(*scans[0]);
  for (std::thread& helper : helpers) helper.join();

  progress->finishRun();

  // A record name is met when any thread's files hold it.
  const auto metByAny = [&](const std::vector<bool>& (RecordMask::*met)()
                                const) {
    std::vector<bool> any = (scans[0]->mask().*met)();
    for (const auto& scan : scans) {
      const std::vector<bool>& some = (scan->mask().*met)();
      for (std::size_t id = 0; id < any.size(); ++id) {
        if (some[id]) any[id] = true;
      }
    }
    return any;
  };
  if (exclude) {
    sayUnmet(command.excludePath, *exclude, metByAny(&RecordMask::excludeMet),
             err);
  }
  if (include) {
    sayUnmet(command.includePath, *include, metByAny(&RecordMask::includeMet),
             err);
  }
  int status = EXIT_OK;
  if (!table) {
    // One distribution, as a plain run gives it, chart and curve included.
    status = writeResults(command, totals[0], lastOpened, out, err);
  } else {
    status = writeTable(command, plan.fragLens, totals, argv, argc, filesRead,
                        &tidy, &chart, out, err);
  }
  if (status == EXIT_OK && command.strict && inputFailed) {
    return EXIT_INPUT_FAILED;
  }
  return status;
}

}  // namespace gcwindow
