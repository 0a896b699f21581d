#!/usr/bin/env bash
# Times the options that break the survey down against the plain survey,
# side by side in one run, on make_genome.py's default genome.
#
#   bench/run_breakdowns.sh [BUILD_DIR]   (default build; `make bench-breakdowns`)
#
# Needs hyperfine and python3; bedtools, when there, checks the masking.
#
# Pairs, each timed in the same rounds (RUNS rounds, default 9, every command
# once per round, pinned to CPU BENCH_CPU, default 0), read as ratios:
#   gcwindow --exclude regions.bed 100 FILE  /  gcwindow 100 FILE
#       100,000 regions (REGIONS=) masked as N; the aim is at most 1.3
#   gcwindow --lengths 50,100,150,200 FILE   /  gcwindow 50 FILE
#       four lengths from one read and one classification; the aim is at
#       most 2
#   gcwindow --within-records 100 FILE, --by record 100 FILE,
#   gcwindow --by file 100 FILE              /  gcwindow 100 FILE
#       for the record, not aimed at
# The genome (GENOME_BASES sequence characters, default 1e9, 24 records) and
# the regions are made once under BUILD_DIR/bench-data and kept.
#
# Correctness first: each length's rows of --lengths must equal a run with
# that length alone, and, when bedtools is installed, the --exclude report
# must equal the report of the genome masked by bedtools maskfasta (made once
# and kept beside the genome), so a fast but wrong build cannot look good.
# Last, the peak memory (max RSS) of each run.
set -euo pipefail

source "$(dirname "$0")/common.sh"
runs=${RUNS:-9}
regions_count=${REGIONS:-100000}
need_tools hyperfine python3
pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "${BENCH_CPU:-0}"); fi

make_genome genome.fa
genome=$data/genome.fa
record_length=$(python3 -c "print(int(float('$bases')) // 24)")
regions=$data/regions-$regions_count.bed
if [ ! -s "$regions" ] || [ "$genome" -nt "$regions" ]; then
  echo "making $regions" >&2
  python3 "$here/make_regions.py" "$regions" --regions "$regions_count" \
    --record-length "$record_length"
fi

# Correctness first.
table=$("$gcwindow" --lengths 50,100,150,200 "$genome" 2>/dev/null)
for f in 50 100 150 200; do
  want=$("$gcwindow" "$f" "$genome" 2>/dev/null | tail -n +2 | cut -f2)
  got=$(awk -F'\t' -v f="$f" 'NR > 1 && $1 == f {print $4}' <<<"$table")
  if [ "$got" != "$want" ]; then
    echo "WRONG TABLE: --lengths rows for $f differ from gcwindow $f" >&2
    exit 1
  fi
done
echo "--lengths rows equal the runs of each length alone" >&2
if command -v bedtools >/dev/null; then
  masked=$data/genome-masked-$regions_count.fa
  if [ ! -s "$masked" ] || [ "$regions" -nt "$masked" ]; then
    echo "making $masked with bedtools maskfasta" >&2
    # bedtools writes N past a record's end where gcwindow cuts a region at
    # it: it gets the regions cut already.
    awk -F'\t' -v n="$record_length" 'NF >= 3 && $1 !~ /^(#|track)/ && $2 < n {
        if ($3 > n) $3 = n; print $1 "\t" $2 "\t" $3 }' OFS='\t' "$regions" \
      >"$masked.bed"
    bedtools maskfasta -fi "$genome" -bed "$masked.bed" -fo "$masked.tmp"
    mv "$masked.tmp" "$masked"
    rm -f "$masked.bed" "$genome.fai"
  fi
  if [ "$("$gcwindow" --exclude "$regions" 100 "$genome" 2>/dev/null)" != \
       "$("$gcwindow" 100 "$masked" 2>/dev/null)" ]; then
    echo "WRONG REPORT: --exclude differs from the genome masked by bedtools" >&2
    exit 1
  fi
  echo "--exclude equals the genome masked by bedtools maskfasta" >&2
else
  echo "no bedtools: --exclude not checked against bedtools maskfasta" >&2
fi

cmds=("$gcwindow 100 $genome"
      "$gcwindow --exclude $regions 100 $genome"
      "$gcwindow 50 $genome"
      "$gcwindow --lengths 50,100,150,200 $genome"
      "$gcwindow --within-records 100 $genome"
      "$gcwindow --by record 100 $genome"
      "$gcwindow --by file 100 $genome")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
time_rounds "$dir" "$runs" "${cmds[@]}"
python3 - "$dir" "$genome" "$gcwindow" "$regions" <<'PY'
import glob, json, os, statistics, sys
times, cpu = {}, {}
for path in sorted(glob.glob(os.path.join(sys.argv[1], "*.json"))):
    for r in json.load(open(path))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
        # One run per round: "user" and "system" are that run's.
        cpu.setdefault(r["command"], []).append(r["user"] + r["system"])
cmds = list(times)
med = {c: statistics.median(t) for c, t in times.items()}
medCpu = {c: statistics.median(t) for c, t in cpu.items()}
size = os.path.getsize(sys.argv[2])
def label(c):
    return (c.replace(sys.argv[2], "FILE").replace(sys.argv[3], "gcwindow")
             .replace(sys.argv[4], "regions.bed"))
print(f"{os.path.basename(sys.argv[2])}: {size / 1e6:.0f} MB, median of "
      f"{len(times[cmds[0]])} interleaved rounds")
print(f"  {'command':<52}{'median s':>9}{'cpu s':>7}{'MB/s':>7}")
for c in cmds:
    print(f"  {label(c):<52}{med[c]:>9.3f}{medCpu[c]:>7.3f}"
          f"{size / 1e6 / med[c]:>7.0f}")
print("ratios of the medians, elapsed (and CPU time, user + system, which a")
print("busy machine disturbs less) (aim):")
pairs = [(1, 0, "--exclude 100k regions / plain 100", 1.3),
         (3, 2, "--lengths 50,100,150,200 / plain 50", 2.0),
         (4, 0, "--within-records 100 / plain 100", None),
         (5, 0, "--by record 100 / plain 100", None),
         (6, 0, "--by file 100 / plain 100", None)]
for a, b, name, aim in pairs:
    ratio = med[cmds[a]] / med[cmds[b]]
    cpuRatio = medCpu[cmds[a]] / medCpu[cmds[b]]
    verdict = "" if aim is None else (
        f"  (at most {aim}: {'met' if ratio <= aim else 'NOT MET'})")
    print(f"  {name:<40}{ratio:>6.2f} ({cpuRatio:.2f}){verdict}")
PY

echo "peak memory (max RSS):"
for c in "${cmds[@]}"; do
  kib=$(/usr/bin/time -f %M $c 2>&1 >/dev/null | tail -n 1)
  printf '  %7s KiB  %s\n' "$kib" "${c//$genome/FILE}"
done
