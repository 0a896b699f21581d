// The main of the kernel benchmarks: Google Benchmark's, after a warning when
// the build would make the timings meaningless.
#ifndef GCWINDOW_BENCH_BENCHMAIN_H_
#define GCWINDOW_BENCH_BENCHMAIN_H_

#include <benchmark/benchmark.h>

#include <cstdio>

namespace gcwindow {

inline int benchMain(int argc, char** argv) {
#if !defined(NDEBUG) || !defined(__OPTIMIZE__)
  std::fprintf(stderr,
               "WARNING: built without optimisation or with assertions on; "
               "timings are not meaningful\n");
#endif
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace gcwindow

#endif  // GCWINDOW_BENCH_BENCHMAIN_H_
