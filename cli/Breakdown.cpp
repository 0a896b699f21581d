/*
 * Runs the breakdown command. It reads one fragment length or a --lengths list of lengths and
 * ranges, plus optional exclude and include region files, and refuses the run on any error. It
 * builds the sink, job, engine and progress before the first file, then runs every input and
 * reports region records that no file held. It ends with either one plain distribution through
 * writeResults or a tidy table followed by an optional chart. TableSink takes each input's
 * RecordScan and, by the grouping asked for, adds it to per-length totals, writes per-file rows,
 * or writes per-record rows, naming a chart series for each row set.
 */
#include "cli/Breakdown.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "cli/Outputs.h"
#include "cli/Progress.h"
#include "cli/RunReporter.h"
#include "counts/CountRange.h"
#include "counts/GcHistogram.h"
#include "engine/BreakdownJob.h"
#include "engine/RunEngine.h"
#include "records/RecordScan.h"
#include "records/RegionSet.h"
#include "views/SeriesPlot.h"
#include "views/TidyTable.h"

namespace gcwindow {
namespace {

// The longest fragment length the command line asks for, read without
// allocating anything; lengths that are refused count as 0.
int longestAsked(const CommandLine& command, char** argv) {
  // Refused lengths count as 0, so a bad entry cannot raise the estimate given in the
  // out-of-memory message.
  const auto length = [](const char* text) {
    const FragLen parsed = parseFragLen(text);
    return parsed.status == FragLenStatus::kOk ? static_cast<int>(parsed.value)
                                               : 0;
  };
  // Without --lengths, the single length is the positional argument.
  if (command.lengths == nullptr) return length(argv[command.fragLenIndex]);
  int longest = 0;
  for (const char* item = command.lengths; item != nullptr;) {
    longest = std::max(longest, length(item));
    // The end of a range FIRST-LAST, past the first length's digits.
    const char* digit = std::strpbrk(item, "0123456789");
    const char* comma = std::strchr(item, ',');
    const char* dash = digit != nullptr ? std::strchr(digit, '-') : nullptr;
    // A dash counts only inside the current item. Example: for "100,200-300" the first item's dash
    // comes after its comma, so only 100 is taken; the next item "200-300" then adds 300.
    if (dash != nullptr && (comma == nullptr || dash < comma)) {
      longest = std::max(longest, length(dash + 1));
    }
    item = comma != nullptr ? comma + 1 : nullptr;
  }
  return longest;
}

// The lines of the chart: the first MAX_SERIES distributions of the table,
// and how many there were.
class ChartSeries {
 public:
  void add(std::string name, const CountRange& counts) {
    // Series past MAX_SERIES are still counted, so writeTable can say how many the plot left out.
    if (kept_.size() < MAX_SERIES) kept_.push_back({std::move(name), counts});
    ++count_;
  }
  const std::vector<PlotSeries>& kept() const { return kept_; }
  std::size_t count() const { return count_; }

 private:
  std::vector<PlotSeries> kept_;
  std::size_t count_ = 0;
};

std::string lengthsText(const std::vector<int>& fragLens) {
  // Example: {100} gives "length 100"; {100, 200} gives "lengths 100, 200".
  std::string text = fragLens.size() == 1 ? "length " : "lengths ";
  for (std::size_t l = 0; l < fragLens.size(); ++l) {
    text += (l == 0 ? "" : ", ") + std::to_string(fragLens[l]);
  }
  return text;
}

// Turns each input's results into rows of the table (or into the totals of
// a report) and series of the chart, in command-line order.
class TableSink : public BreakdownSink {
 public:
  TableSink(const CommandLine& command, const ScanPlan& plan,
            std::size_t fileCount, std::FILE* out)
      : command_(command),
        plan_(plan),
        fileCount_(fileCount),
        tidy_(out, command.groupBy == GroupBy::kFile ? TableKeys::kFile
                   : command.groupBy == GroupBy::kRecord
                       ? TableKeys::kFileAndRecord
                       : TableKeys::kNone) {
    // Totals exist only without grouping: one histogram per length in plan order. With grouping,
    // totals_ stays empty, so writeTable writes no total rows.
    if (command.groupBy == GroupBy::kNone) {
      for (const int fragLen : plan.fragLens) totals_.emplace_back(fragLen);
    }
  }

  void add(std::size_t, const char* path, const RecordScan& scan) override {
    ++filesRead_;
    for (std::size_t l = 0; l < plan_.fragLens.size(); ++l) {
      const int fragLen = plan_.fragLens[l];
      switch (command_.groupBy) {
        case GroupBy::kNone:
          // Each input's counts for length l are merged into that length's total.
          addCountRange(scan.fileCounts(l), &totals_[l]);
          ++totals_[l].filesRead;
          break;
        case GroupBy::kFile:
          tidy_.writeRows(path, "", scan.fileCounts(l));
          chart_.add(seriesName(path, nullptr, fragLen), scan.fileCounts(l));
          break;
        case GroupBy::kRecord:
          // Record rows are written after this loop, so all of a record's lengths come together
          // rather than being grouped by length.
          break;
      }
    }
    if (command_.groupBy != GroupBy::kRecord) return;
    for (const RecordCounts& record : scan.records()) {
      for (std::size_t l = 0; l < plan_.fragLens.size(); ++l) {
        tidy_.writeRows(path, record.name, record.byLength[l]);
        chart_.add(seriesName(path, &record.name, plan_.fragLens[l]),
                   record.byLength[l]);
      }
    }
  }

  TidyTable& tidy() { return tidy_; }
  const std::vector<GcHistogram>& totals() const { return totals_; }
  ChartSeries& chart() { return chart_; }
  std::uint64_t filesRead() const { return filesRead_; }

 private:
  // A series' name in the chart's legend: what tells it apart.
  std::string seriesName(const char* path, const std::string* record,
                         int fragLen) const {
    std::string name;
    if (record == nullptr) {
      // Grouped by file: the path alone, with a length added when several are asked for.
      name = path;
    } else {
      // The path is added only when more than one file is read. Example: two files, record chr1
      // and lengths 100 and 200 give "a.fa chr1, length 100".
      name = fileCount_ > 1 ? std::string(path) + " " + *record : *record;
    }
    if (plan_.fragLens.size() > 1) {
      // An unnamed record gives an empty name here, so the result is just "length N" with no
      // leading comma.
      name += (name.empty() ? "" : ", ") + std::string("length ") +
              std::to_string(fragLen);
    }
    return name;
  }

  // Held by reference, so the sink must not outlive the command or the plan.
  const CommandLine& command_;
  const ScanPlan& plan_;
  const std::size_t fileCount_;
  TidyTable tidy_;
  std::vector<GcHistogram> totals_;
  ChartSeries chart_;
  std::uint64_t filesRead_ = 0;
};

// Ends the table on `out`: the rows of the totals (one per length, when the
// table has no file column), then the line chart when --plot asks for it.
// Returns false when any could not be written.
bool writeTable(const CommandLine& command, const std::vector<int>& fragLens,
                char** argv, int argc, TableSink& sink, std::FILE* out,
                Messages& messages) {
  // Total rows have empty file and record keys, and each becomes a chart series named by its
  // length.
  for (const GcHistogram& total : sink.totals()) {
    sink.tidy().writeRows("", "", total);
    sink.chart().add(lengthsText({total.fragLen()}), countRangeOf(total));
  }
  // The table's write state is taken before the plot, so a table error is still returned when the
  // plot succeeds.
  bool written = checkWritten(out, "the table", messages);
  if (command.plotPath == nullptr) return written;
  // The title names the input only when exactly one file was given.
  const bool oneFile = argc - command.fileIndex == 1;
  const std::string title =
      "GC content of fragments of " + lengthsText(fragLens) +
      (oneFile ? std::string(" in ") + argv[command.fileIndex] : "");
  const std::uint64_t filesRead = sink.filesRead();
  const std::string subtitle =
      std::to_string(filesRead) + (filesRead == 1 ? " file" : " files") +
      " \u00b7 each distribution's share of its fragments per percent of GC";
  const ChartSeries& chart = sink.chart();
  if (!writeOutputFile(
          command.plotPath, "the plot",
          [&](std::FILE* file) {
            writeSeriesPlot(file, title, subtitle, chart.kept());
          },
          messages)) {
    return false;
  }
  // Said after the plot was written, and only when some distributions were left out.
  if (chart.count() > MAX_SERIES) {
    messages.sayNow("\tThe plot %s shows the first %zu of %zu distributions\n",
                    printable(command.plotPath).c_str(), MAX_SERIES,
                    chart.count());
  }
  return written;
}

}  // namespace

bool readRegions(const char* path, std::optional<RegionSet>* regions,
                 Messages& messages) {
  std::string message;
  try {
    // The set is built in place, so loadRegions fills the optional directly.
    regions->emplace();
    if (loadRegions(path, &**regions, &message)) return true;
  } catch (const std::bad_alloc&) {
    // Frees whatever was partly read before the error is reported.
    regions->reset();
    messages.sayNow("\t!!Could not read regions file %s: %s\n",
                    printable(path).c_str(), std::strerror(ENOMEM));
    return false;
  }
  // On a load failure the set stays emplaced; the message comes from loadRegions.
  messages.sayNow("\t!!%s\n", printable(message.c_str()).c_str());
  return false;
}

void sayUnmet(const char* path, const RegionSet& regions,
              const std::vector<bool>& met, Messages& messages) {
  // Counts the records never met and remembers the first. An empty `met` says nothing. Example:
  // met {true, false, false} gives 2 unmet, first 1.
  std::size_t unmet = 0;
  std::size_t first = 0;
  for (std::size_t id = 0; id < met.size(); ++id) {
    if (met[id]) continue;
    if (unmet++ == 0) first = id;
  }
  if (unmet == 1) {
    messages.sayNow("\t!!Regions file %s names 1 record no file holds: %s\n",
                    printable(path).c_str(),
                    printable(regions.recordName(first).c_str()).c_str());
  } else if (unmet > 1) {
    messages.sayNow(
        "\t!!Regions file %s names %zu records no file holds, the first %s\n",
        printable(path).c_str(), unmet,
        printable(regions.recordName(first).c_str()).c_str());
  }
}

bool readLengthList(const char* text, std::vector<int>* fragLens,
                    Messages& messages) {
  const std::string list(text);
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = list.find(',', from);
    // With no comma the length given is npos, so substr takes the rest of the text.
    const std::string item =
        list.substr(from, comma == std::string::npos ? comma : comma - from);
    // A range FIRST-LAST: a '-' after the first length's digits.
    const std::size_t digits = item.find_first_of("0123456789");
    const std::size_t dash =
        digits == std::string::npos ? digits : item.find('-', digits);
    int first = 0;
    int last = 0;
    if (dash == std::string::npos) {
      if (!readFragLen(item.c_str(), &first, messages)) return false;
      last = first;
    } else {
      // Both ends go through readFragLen, so each end has the same checks as a single length.
      if (!readFragLen(item.substr(0, dash).c_str(), &first, messages) ||
          !readFragLen(item.c_str() + dash + 1, &last, messages)) {
        return false;
      }
      if (last < first) {
        messages.sayNow(
            "\t!!Fragment lengths %d-%d run backwards: a range is FIRST-LAST\n",
            first, last);
        return false;
      }
    }
    // The counter is long long so ++ cannot overflow when last is the largest int.
    for (long long fragLen = first; fragLen <= last; ++fragLen) {
      // Any repeat refuses the list, including overlapping ranges such as "100-200,150".
      if (std::find(fragLens->begin(), fragLens->end(), fragLen) !=
          fragLens->end()) {
        messages.sayNow(
            "\t!!Fragment length %lld is given twice in --lengths\n", fragLen);
        return false;
      }
      fragLens->push_back(static_cast<int>(fragLen));
    }
    if (comma == std::string::npos) return true;
    from = comma + 1;
  }
}

RunProblems runBreakdown(const CommandLine& command, int argc, char** argv,
                         const ScanKernel& kernel, std::FILE* out,
                         Messages& messages) {
  RunProblems problems;
  // Returns a copy of problems with refused set.
  const auto refuse = [&problems] {
    problems.refused = true;
    return problems;
  };
  // Asked first, since reading the lengths and regions already allocates.
  if (!heapHasRoom()) {
    sayOutOfMemory(longestAsked(command, argv), messages);
    return refuse();
  }
  ScanPlan plan;
  if (command.lengths != nullptr) {
    if (!readLengthList(command.lengths, &plan.fragLens, messages)) {
      return refuse();
    }
  } else {
    int fragLen = 0;
    if (!readFragLen(argv[command.fragLenIndex], &fragLen, messages)) {
      return refuse();
    }
    plan.fragLens.push_back(fragLen);
  }
  // The regions are read whole before any FASTA file, so that a malformed
  // line refuses the run rather than cutting it short.
  std::optional<RegionSet> exclude, include;
  if (command.excludePath != nullptr &&
      !readRegions(command.excludePath, &exclude, messages)) {
    return refuse();
  }
  if (command.includePath != nullptr &&
      !readRegions(command.includePath, &include, messages)) {
    return refuse();
  }
  plan.withinRecords = command.withinRecords;
  plan.byRecord = command.groupBy == GroupBy::kRecord;
  // The plan points into the optionals, which live until runBreakdown returns, past the run.
  plan.exclude = exclude ? &*exclude : nullptr;
  plan.include = include ? &*include : nullptr;

  // Everything the run needs is made before the first file, so that a run
  // short of memory is refused rather than cut short.
  char* const* paths = argv + command.fileIndex;
  const std::size_t count = static_cast<std::size_t>(argc - command.fileIndex);
  const unsigned threads = command.threadsToUse();
  std::unique_ptr<TableSink> sink;
  std::unique_ptr<BreakdownJob> job;
  std::unique_ptr<RunEngine> engine;
  std::unique_ptr<Progress> progress;
  try {
    // Every allocation the run needs sits in this try, so a lack of memory refuses the run before
    // any output.
    sink = std::make_unique<TableSink>(command, plan, count, out);
    job = std::make_unique<BreakdownJob>(plan, kernel, threads, count,
                                         sink.get());
    engine = std::make_unique<RunEngine>(threads);
    engine->reserveInputs(count);
    progress = Progress::forStream(messages.stream(), !command.quiet);
  } catch (const std::bad_alloc&) {
    sayOutOfMemory(longestAsked(command, argv), messages);
    return refuse();
  }

  // Without a table, grouping is none and there is no --lengths, so there is exactly one length
  // and totals()[0] exists below.
  const bool table =
      command.groupBy != GroupBy::kNone || command.lengths != nullptr;
  sink->tidy().setNonzeroOnly(command.nonzero);
  // The header is written only in table form; the plain result writes its own output.
  if (table) sink->tidy().writeHeader();
  const ShownRun shown =
      runShown(*engine, *job, paths, count, *progress, messages, command.quiet);
  problems.inputFailed = shown.inputFailed;
  // The met flags are filled during the run, so unmet records can only be reported after it.
  if (exclude) {
    sayUnmet(command.excludePath, *exclude, job->excludeMet(), messages);
  }
  if (include) {
    sayUnmet(command.includePath, *include, job->includeMet(), messages);
  }
  if (!table) {
    // One distribution, as a plain run gives it, chart and curve included.
    problems.writeFailed = !writeResults(command, sink->totals()[0],
                                         shown.lastOpened, out, messages);
  } else {
    problems.writeFailed =
        !writeTable(command, plan.fragLens, argv, argc, *sink, out, messages);
  }
  return problems;
}

}  // namespace gcwindow
