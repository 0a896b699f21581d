#!/usr/bin/env python3
"""Times two builds of gcwindow side by side on the benchmark genomes.

    bench/compare_builds.py [--rounds N] [--cpu C] BEFORE_BUILD AFTER_BUILD

Both builds run the same commands, on the genomes run_cli.sh, run_2bit.sh
and run_gz.sh keep under AFTER_BUILD/bench-data (genome.fa, and
genome.2bit, genome.fa.gz and genome.fa.bgz when there):

    gcwindow F genome.fa         F = 50, 200, 5000
    gcwindow F genome.2bit       F = 50, 200, 5000
    gcwindow --lengths 50,100,150,200 genome.fa
    gcwindow --by record 50 genome.fa
    gcwindow 50 genome.fa.gz
    gcwindow 50 genome.fa.bgz

C may name several CPUs ("0,1"): the runs then have that many threads.

First every report of the one build must equal the other's. Then, in N
rounds (default 9), every command of both builds runs once per round, in a
new random order each round, pinned to CPU C (default 0; the two CPUs of
this machine differ in speed). It prints the medians of the elapsed time and
of the CPU time (user + system) of each, after ÷ before, and for each build
the two ratios the targets are set on: 2bit ÷ FASTA at each F, and the four
lengths ÷ fragment length 50.
"""
import argparse
import os
import random
import resource
import statistics
import subprocess
import sys
import time


def run(argv, cpu):
    """Runs argv pinned to cpu; returns elapsed and CPU seconds."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(["taskset", "-c", str(cpu)] + argv, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu_s = (after.ru_utime - before.ru_utime) + (after.ru_stime -
                                                  before.ru_stime)
    return elapsed, cpu_s


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--cpu", default="0")
    parser.add_argument("before")
    parser.add_argument("after")
    args = parser.parse_args()
    data = os.path.join(args.after, "bench-data")
    fasta = os.path.join(data, "genome.fa")
    twobit = os.path.join(data, "genome.2bit")
    if not os.path.exists(fasta):
        sys.exit(f"no {fasta}: run bench/run_cli.sh {args.after} first")
    commands = [[str(f), fasta] for f in (50, 200, 5000)]
    have_2bit = os.path.exists(twobit)
    if have_2bit:
        commands += [[str(f), twobit] for f in (50, 200, 5000)]
    else:
        print(f"no {twobit} (bench/run_2bit.sh makes it): FASTA only")
    commands.append(["--lengths", "50,100,150,200", fasta])
    lengths = commands[-1]
    commands.append(["--by", "record", "50", fasta])
    for packed in ("genome.fa.gz", "genome.fa.bgz"):
        if os.path.exists(os.path.join(data, packed)):
            commands.append(["50", os.path.join(data, packed)])
    builds = {"before": os.path.join(args.before, "gcwindow"),
              "after": os.path.join(args.after, "gcwindow")}

    for c in commands:
        reports = {subprocess.run([b] + c, check=True, capture_output=True)
                   .stdout for b in builds.values()}
        if len(reports) != 1:
            sys.exit("WRONG REPORT: the builds differ on " + " ".join(c))
    print("the two builds give the same reports", file=sys.stderr)

    runs = [(name, tuple(c)) for name in builds for c in commands]
    times = {r: ([], []) for r in runs}
    for name, c in runs:  # one unmeasured run each: the page cache
        run([builds[name]] + list(c), args.cpu)
    for _ in range(args.rounds):
        order = runs[:]
        random.shuffle(order)
        for name, c in order:
            elapsed, cpu_s = run([builds[name]] + list(c), args.cpu)
            times[(name, c)][0].append(elapsed)
            times[(name, c)][1].append(cpu_s)
    med = {r: (statistics.median(t), statistics.median(u))
           for r, (t, u) in times.items()}

    def label(c):
        return " ".join(c).replace(data + "/", "")

    print(f"median of {args.rounds} interleaved rounds, CPU {args.cpu}: "
          "elapsed s (CPU s)")
    print(f"  {'command':<40}{'before':>16}{'after':>16}  after / before")
    for c in commands:
        b, a = med[("before", tuple(c))], med[("after", tuple(c))]
        print(f"  {label(c):<40}{b[0]:>7.3f} ({b[1]:.3f}){a[0]:>7.3f} "
              f"({a[1]:.3f})  {a[0] / b[0]:.2f} ({a[1] / b[1]:.2f})")
    for name in builds:
        def ratio(x, y):
            mx, my = med[(name, tuple(x))], med[(name, tuple(y))]
            return f"{mx[0] / my[0]:.2f} ({mx[1] / my[1]:.2f})"
        parts = []
        if have_2bit:
            parts += [f"2bit / FASTA at {f}: " +
                      ratio([str(f), twobit], [str(f), fasta])
                      for f in (50, 200, 5000)]
        parts.append("4 lengths / 50: " + ratio(lengths, ["50", fasta]))
        print(f"  {name}: " + ";  ".join(parts))


if __name__ == "__main__":
    main()
