// Uses the installed toolkit headers and libraries; install_test.sh checks
// what it prints.
#include <cstdio>

#include "seqtools/Peaks.h"
#include "seqtools/SeqText.h"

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
  std::printf("%s %d %d\n", seq, checkInt(number), peaks.peaks[0]->firstValue);
  return 0;
}
