// Uses the installed headers and libraries; install_test.sh checks what it
// prints. With no argument it exercises the toolkit; with a fragment length
// and a FASTA file it prints the file's report, as the gcwindow tool would.
#include <cstdio>
#include <cstdlib>

#include "counts/GcHistogram.h"
#include "seqtools/Peaks.h"
#include "seqtools/SeqText.h"
#include "survey/Survey.h"
#include "tables/Hashtable.h"

int main(int argc, char** argv) {
  if (argc == 3) {
    gcwindow::GcHistogram histogram(std::atoi(argv[1]));
    const gcwindow::FileOutcome outcome =
        gcwindow::surveyFile(argv[2], &histogram);
    if (!outcome.opened || outcome.fault != gcwindow::InputFault::kNone) {
      std::fprintf(stderr, "could not read %s\n", argv[2]);
      return 1;
    }
    gcwindow::writeReport(stdout, histogram);
    return 0;
  }
  char seq[] = "acgtNNaC";
  cleanUpSeq(seq);
  revopp(seq);
  char number[] = "-42";
  char name[] = "chr1";
  char id[] = "p1";
  ChrPeaks peaks;
  peaks.addPeak(new Peak(name, id, 300, 400, 7));
  peaks.addPeak(new Peak(name, id, 100, 200, 5));
  peaks.sortPeaks();
  Inttable lengths;
  lengths.insert(48502, name);
  std::printf("%s %d %d %d\n", seq, checkInt(number),
              peaks.peaks[0]->firstValue, lengths.search(name));
  return 0;
}
