// Uses the installed toolkit headers and libraries; install_test.sh checks
// what it prints.
#include <cstdio>

#include "seqtools/Peaks.h"
#include "seqtools/SeqText.h"
#include "tables/Hashtable.h"

int main() {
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
