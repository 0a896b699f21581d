// Outputs is the one table of what gcwindow can write from a run's results:
// each output is a row with its name, the words a failure to write it says
// ("the plot"), the kind of result it is made from, and the function that
// writes it. The command line's --format picks the stdout output of the GC
// bias mode by name here, --plot, --summary and --theoretical-gc pick theirs,
// and the Python package writes any of them by the same names, so that a new
// format is one row and a writer.
//
// Tables that grow as a run reads (the --by and --lengths tables) are written
// by TidyTable as the results come; their charts are the "series-plot" row.
//
// Memory: none of its own. Writers print to a FILE the caller checks for write
// errors; safe from any thread.
#ifndef GCWINDOW_VIEWS_OUTPUTS_H_
#define GCWINDOW_VIEWS_OUTPUTS_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bias/BiasRun.h"
#include "counts/GcHistogram.h"
#include "counts/Grouping.h"
#include "views/SeriesPlot.h"

namespace gcwindow {

// What an output is made from.
enum class ResultKind {
  kDistribution,  // one GC distribution: a plain count, a merge
  kSeries,        // several distributions: a table's lines
  kBias,          // the GC bias of samples
  kExpected,      // the genome's windows for an expected table
};

// The results an output is written from, and what it needs to know of the
// request beyond them. Only the fields of the output's kind are read.
struct ResultView {
  // kDistribution: the distribution, and the name the theoretical GC
  // curve gives it.
  const GcHistogram* histogram = nullptr;
  std::string curveName;
  // kSeries: the lines, the chart's title and subtitle.
  const std::vector<PlotSeries>* series = nullptr;
  std::string title;
  std::string subtitle;
  // kBias, kExpected: the results; what the bias is kept by; whether
  // duplicates were counted; the fragment length single-end reads were
  // extended to (0 for none).
  const BiasResults* bias = nullptr;
  Grouping grouping = Grouping::kTotal;
  bool keptDuplicates = false;
  int fragmentLength = 0;
};

struct Output {
  ResultKind kind;
  const char* name;  // as --format and Python name it
  const char* what;  // in "Could not write <what> <path>"
  // Whether --format may put it on standard output, and then the name of
  // the summary that goes with it (--summary); null otherwise.
  const char* summary;
  void (*write)(std::FILE* out, const ResultView& view);
};

extern const Output kOutputs[];
extern const std::size_t kOutputCount;

// The output of `kind` called `name`, or null.
const Output* findOutput(ResultKind kind, std::string_view name);

// The names of the GC bias outputs --format takes, as its help and refusal
// list them: "table, picard or deeptools".
std::string formatNames();

// The title the GC bias chart is drawn under.
constexpr char BIAS_PLOT_TITLE[] =
    "GC bias: fragments against the genome's windows";

}  // namespace gcwindow

#endif  // GCWINDOW_VIEWS_OUTPUTS_H_
