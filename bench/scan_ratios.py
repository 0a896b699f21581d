#!/usr/bin/env python3
"""Runs scan_bench with its repetitions interleaved at random and gives, for
each fragment length, every kernel's best and median speed and their ratios
to the first kernel of the table (the fastest this build has).

    bench/scan_ratios.py [BUILD_DIR] [REPETITIONS]   (defaults: build, 15)

On a shared machine a run is slowed by whatever else runs beside it, never
sped up, so the best of many short interleaved runs is the closest to the
kernel's own speed; the median shows how much the machine got in the way.
The benchmark is pinned to one CPU (BENCH_CPU, default 0).
"""
import collections
import json
import os
import statistics
import subprocess
import sys

build = sys.argv[1] if len(sys.argv) > 1 else "build"
repetitions = sys.argv[2] if len(sys.argv) > 2 else "15"
command = [
    f"{build}/bench/scan_bench",
    "--benchmark_filter=BM_ScanFile",
    f"--benchmark_repetitions={repetitions}",
    "--benchmark_enable_random_interleaving=true",
    "--benchmark_min_time=0.2",
    "--benchmark_format=json",
]
cpu = os.environ.get("BENCH_CPU", "0")
try:
    subprocess.run(["taskset", "-c", cpu, "true"], check=True)
    command = ["taskset", "-c", cpu] + command
except (OSError, subprocess.CalledProcessError):
    pass
result = json.loads(subprocess.run(command, check=True, capture_output=True,
                                   text=True).stdout)

speeds = collections.defaultdict(list)  # (fragLen, kernel) -> MB/s
order = []
for run in result["benchmarks"]:
    if run.get("run_type") != "iteration" or "error_occurred" in run:
        if run.get("error_message", "").startswith("WRONG"):
            sys.exit(f"{run['name']}: {run['error_message']}")
        continue
    row, frag_len = (int(part) for part in run["name"].split("/")[1:3])
    kernel = run["label"]
    if (row, kernel) not in order:
        order.append((row, kernel))
    speeds[(frag_len, kernel)].append(run["bytes_per_second"] / 1e6)

order = [kernel for _, kernel in sorted(order)]  # the table's order
first = order[0]
print(f"MB/s (1e6 bytes), best and median of {repetitions} runs; ratio of "
      f"bests to {first}")
print("fragLen  " + "  ".join(f"{k:>22}" for k in order))
for frag_len in sorted({f for f, _ in speeds}):
    cells = []
    for kernel in order:
        runs = speeds[(frag_len, kernel)]
        best, median = max(runs), statistics.median(runs)
        ratio = best / max(speeds[(frag_len, first)])
        cells.append(f"{best:6.0f} {median:6.0f}  x{ratio:4.2f}")
    print(f"{frag_len:7d}  " + "  ".join(f"{c:>22}" for c in cells))
