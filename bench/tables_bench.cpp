// Speed of Inttable beside std::unordered_map<std::string, int>, on the same
// keys in the same run: insert, search of present keys, search of absent keys,
// remove, and listing every key, for 10^3 to 10^6 keys.
//
// Both sides get the same distinct keys, made once from a fixed seed, and the
// same int values. The table has its default 100000 buckets, as its callers
// get it, so from 10^5 keys on its lists grow longer; the map grows as it
// fills. Making and destroying either container is left out of the timings.
// The table's key listing makes a copy of every key, which the caller
// releases; the map's side copies every key into a vector of strings, and both
// copies are released inside the timing. Each benchmark checks its result after
// the loop, so a kernel that skips work is reported as an error, not as fast.
//
// Besides Google Benchmark's own table, the run ends with the ratio of the
// table's CPU time to the map's for each operation and size, above 1 where the
// table is slower, from the fastest of the repetitions when there are several:
//   build/bench/tables_bench --benchmark_repetitions=3
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tables/Hashtable.h"

namespace {

struct KeySet {
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

// `n` distinct keys of 8 to 24 characters, and as many others not among
// them, the same on every run.
const KeySet& keysFor(int n) {
  static std::map<int, KeySet> made;
  auto found = made.find(n);
  if (found != made.end()) return found->second;
  std::mt19937_64 rng(20261213 + n);
  std::uniform_int_distribution<int> length(8, 24);
  std::unordered_set<std::string> seen;
  auto fresh = [&] {
    for (;;) {
      std::string key(length(rng), ' ');
      for (char& c : key) c = "ACGTacgt0123456789_:"[rng() % 20];
      if (seen.insert(key).second) return key;
    }
  };
  KeySet& keys = made[n];
  for (int i = 0; i < n; ++i) keys.present.push_back(fresh());
  for (int i = 0; i < n; ++i) keys.absent.push_back(fresh());
  return keys;
}

// Each side is a container with the same five operations; `value(i)` is the
// value stored under the i-th key.
int value(int i) { return i % 1000; }

long long valueSum(int n) {
  long long sum = 0;
  for (int i = 0; i < n; ++i) sum += value(i);
  return sum;
}

struct TableSide {
  static constexpr const char* NAME = "Inttable";
  Inttable table;

  void insert(int v, std::string& key) { table.insert(v, key.data()); }
  bool search(std::string& key, int& v) {
    v = table.search(key.data());
    return v != EMPTY_INT;
  }
  void remove(std::string& key) { table.remove(key.data()); }
  int size() const { return table.numEntries; }
  // Lists every key and releases the listing; returns how many there were.
  int listKeys() {
    const int n = table.numEntries;
    char** keys = table.keys();
    benchmark::DoNotOptimize(keys);
    for (int i = 0; i < n; ++i) delete[] keys[i];
    delete[] keys;
    return n;
  }
};

struct MapSide {
  static constexpr const char* NAME = "unordered_map";
  std::unordered_map<std::string, int> map;

  void insert(int v, std::string& key) { map.insert_or_assign(key, v); }
  bool search(std::string& key, int& v) {
    auto found = map.find(key);
    if (found == map.end()) return false;
    v = found->second;
    return true;
  }
  void remove(std::string& key) { map.erase(key); }
  int size() const { return static_cast<int>(map.size()); }
  int listKeys() {
    std::vector<std::string> keys;
    keys.reserve(map.size());
    for (const auto& entry : map) keys.push_back(entry.first);
    benchmark::DoNotOptimize(keys.data());
    return static_cast<int>(keys.size());
  }
};

template <class Side>
void fill(Side& side, KeySet& keys) {
  for (std::size_t i = 0; i < keys.present.size(); ++i) {
    side.insert(value(static_cast<int>(i)), keys.present[i]);
  }
}

// The keys are read only, but the tables take them as char*.
KeySet& mutableKeys(int n) { return const_cast<KeySet&>(keysFor(n)); }

// Runs `work` on a fresh side in every iteration, after filling it when
// `filled`; only `work` is timed. Returns the side's size after the last run.
template <class Side, class Work>
int timeOnFreshSide(benchmark::State& state, KeySet& keys, bool filled,
                    Work work) {
  int size = -1;
  for (auto _ : state) {
    state.PauseTiming();
    auto* side = new Side;
    if (filled) fill(*side, keys);
    state.ResumeTiming();
    work(*side);
    state.PauseTiming();
    size = side->size();
    delete side;
    state.ResumeTiming();
  }
  return size;
}

template <class Side>
void BM_Insert(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  KeySet& keys = mutableKeys(n);
  const int size = timeOnFreshSide<Side>(state, keys, false,
                                         [&](Side& side) { fill(side, keys); });
  if (size != n) state.SkipWithError("wrong number of entries after insert");
  state.SetItemsProcessed(state.iterations() * n);
}

template <class Side>
void BM_Remove(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  KeySet& keys = mutableKeys(n);
  const int size = timeOnFreshSide<Side>(state, keys, true, [&](Side& side) {
    for (std::string& key : keys.present) side.remove(key);
  });
  if (size != 0) state.SkipWithError("entries left after removing all");
  state.SetItemsProcessed(state.iterations() * n);
}

// Searches every key of `searched` in a side filled with the present keys.
// Returns the sum of the values found and, in `found`, how many there were.
template <class Side>
long long searchAll(benchmark::State& state, std::vector<std::string>& searched,
                    int& found) {
  const int n = static_cast<int>(state.range(0));
  Side side;
  fill(side, mutableKeys(n));
  long long sum = 0;
  for (auto _ : state) {
    sum = 0;
    found = 0;
    for (std::string& key : searched) {
      int v = 0;
      if (side.search(key, v)) {
        sum += v;
        ++found;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
  return sum;
}

template <class Side>
void BM_SearchHit(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  int found = 0;
  const long long sum = searchAll<Side>(state, mutableKeys(n).present, found);
  if (found != n || sum != valueSum(n)) {
    state.SkipWithError("present keys not all found with their values");
  }
}

template <class Side>
void BM_SearchMiss(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  int found = 0;
  searchAll<Side>(state, mutableKeys(n).absent, found);
  if (found != 0) state.SkipWithError("absent keys found");
}

template <class Side>
void BM_Keys(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  KeySet& keys = mutableKeys(n);
  Side side;
  fill(side, keys);
  int listed = 0;
  for (auto _ : state) listed = side.listKeys();
  if (listed != n) state.SkipWithError("wrong number of keys listed");
  state.SetItemsProcessed(state.iterations() * n);
}

// Prints Google Benchmark's usual table, and remembers the fastest CPU time of
// each benchmark over its repetitions, the one least disturbed by other work
// on the machine, so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const std::string name =
          run.run_name.function_name + "/" + run.run_name.args;
      const double time = run.GetAdjustedCPUTime();
      auto known = cpuTime_.find(name);
      if (known == cpuTime_.end() || time < known->second) {
        cpuTime_[name] = time;
      }
    }
  }

  // One line per operation and size: the table's time over the map's.
  void printRatios(const std::vector<std::string>& ops,
                   const std::vector<int>& sizes) const {
    std::printf("\nInttable time / unordered_map time (CPU, fastest run)\n");
    std::printf("%-12s", "operation");
    for (int n : sizes) std::printf("%10d", n);
    std::printf("\n");
    for (const std::string& op : ops) {
      std::printf("%-12s", op.c_str());
      for (int n : sizes) {
        const std::string size = "/" + std::to_string(n);
        auto table = cpuTime_.find(op + "/" + TableSide::NAME + size);
        auto map = cpuTime_.find(op + "/" + MapSide::NAME + size);
        if (table == cpuTime_.end() || map == cpuTime_.end()) {
          std::printf("%10s", "-");
        } else {
          std::printf("%9.2fx", table->second / map->second);
        }
      }
      std::printf("\n");
    }
  }

 private:
  std::map<std::string, double> cpuTime_;
};

using BenchFn = void (*)(benchmark::State&);

// Registers `op` at every size, the table and then the map for each size, so
// that the two run close in time.
void registerOp(const std::string& op, BenchFn onTable, BenchFn onMap,
                const std::vector<int>& sizes) {
  const std::pair<const char*, BenchFn> sides[] = {{TableSide::NAME, onTable},
                                                   {MapSide::NAME, onMap}};
  for (int n : sizes) {
    for (const auto& side : sides) {
      benchmark::RegisterBenchmark((op + "/" + side.first).c_str(), side.second)
          ->Arg(n)
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
#ifndef NDEBUG
  std::fprintf(stderr,
               "WARNING: built with assertions on (NDEBUG not defined); "
               "configure with -DCMAKE_BUILD_TYPE=Release\n");
#endif
#ifndef __OPTIMIZE__
  std::fprintf(stderr,
               "WARNING: built without optimisation; timings are not "
               "representative\n");
#endif
  const std::vector<int> sizes = {1000, 10000, 100000, 1000000};
  const std::vector<std::string> ops = {"insert", "search_hit", "search_miss",
                                        "remove", "keys"};
  registerOp(ops[0], BM_Insert<TableSide>, BM_Insert<MapSide>, sizes);
  registerOp(ops[1], BM_SearchHit<TableSide>, BM_SearchHit<MapSide>, sizes);
  registerOp(ops[2], BM_SearchMiss<TableSide>, BM_SearchMiss<MapSide>, sizes);
  registerOp(ops[3], BM_Remove<TableSide>, BM_Remove<MapSide>, sizes);
  registerOp(ops[4], BM_Keys<TableSide>, BM_Keys<MapSide>, sizes);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Colours only on a terminal.
  RatioReporter reporter(isatty(fileno(stdout)) ? RatioReporter::OO_Defaults
                                                : RatioReporter::OO_None);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios(ops, sizes);
  benchmark::Shutdown();
  return 0;
}
