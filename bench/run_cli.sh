#!/usr/bin/env bash
# Times the whole gcwindow tool against the cost of reading its input, side by
# side in one run, on synthetic genomes made by make_genome.py.
#
#   bench/run_cli.sh [BUILD_DIR]      (default build; `make bench` calls it)
#
# Floors, both reading the same file from the page cache:
#   wc -l FILE            reads every byte and looks at each (a line count)
#   cat FILE > /dev/null  reads every byte and writes it to a null device
# Each gcwindow run reads the same file once, so the ratio to a floor is the
# cost of the scan on top of reading. The machine is shared and noisy: the
# commands run round by round (RUNS rounds, default 9, each command once per
# round, with hyperfine), and the table gives medians and their ratios; read
# the ratios, not the seconds.
#
# Genomes (GENOME_BASES sequence characters each, default 1e9, written once
# under BUILD_DIR/bench-data and kept):
#   genome.fa          60-column lines, 24 records, half soft-masked, N runs
#   genome-oneline.fa  the same records, each on one line
#   genome-plain.fa    60-column lines, no N and no lower case
# Peak memory (max RSS) is measured for a one-line genome of 1% of the size
# and of the full size: memory is fixed, so the two should be about equal.
#
# Before timing, each report is checked against a checksum recorded from the
# tested scanner for the default genome size, so a fast but wrong build
# cannot look good.
set -euo pipefail

source "$(dirname "$0")/common.sh"
runs=${RUNS:-9}
# Every timed command runs on one CPU (BENCH_CPU, default 0): the CPUs of a
# shared virtual machine can differ in speed by half, and a command that
# lands on the slow one would skew its ratio.
pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "${BENCH_CPU:-0}"); fi

make_genome genome.fa
make_genome genome-oneline.fa --one-line
make_genome genome-plain.fa --plain
small_bases=$(python3 -c "print(int(float('$bases') / 100))")
small=$data/genome-small-oneline.fa
bases=$small_bases make_genome genome-small-oneline.fa --one-line

frag_lengths=(50 200 5000)

# Correctness first: every report must match the recorded checksum.
checksums=$here/checksums.txt
if [ "$bases" = 1e9 ]; then
  bad=0
  for name in genome.fa genome-oneline.fa genome-plain.fa; do
    for f in "${frag_lengths[@]}"; do
      sum=$("$gcwindow" "$f" "$data/$name" 2>/dev/null | sha256sum | cut -c1-16)
      want=$(awk -v n="$name" -v f="$f" '$1 == n && $2 == f {print $3}' "$checksums")
      if [ "$sum" != "$want" ]; then
        echo "WRONG REPORT: gcwindow $f $name gives $sum, expected ${want:-?}" >&2
        bad=1
      fi
    done
  done
  [ "$bad" = 0 ] || exit 1
  echo "reports match the recorded checksums" >&2
else
  echo "GENOME_BASES=$bases: no recorded checksums, reports not checked" >&2
fi

timer() {  # prints max RSS in KiB of the command
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
}

report() {  # name of a genome; times it and prints the table
  local file=$data/$1
  local dir
  dir=$(mktemp -d)
  local cmds=("wc -l $file" "cat $file > /dev/null")
  for f in "${frag_lengths[@]}"; do cmds+=("$gcwindow $f $file"); done
  if command -v hyperfine >/dev/null; then
    # Round by round, every command once per round, so that a slow spell of
    # the shared machine falls on all of them alike.
    "${pin[@]}" hyperfine --runs 1 --style none "${cmds[@]}" >/dev/null 2>&1
    for round in $(seq "$runs"); do
      "${pin[@]}" hyperfine --runs 1 --style none --export-json "$dir/$round.json" \
        "${cmds[@]}" >/dev/null 2>&1
    done
    python3 - "$dir" "$file" "$gcwindow" <<'EOF'
import glob, json, os, statistics, sys
times = {}
for path in sorted(glob.glob(os.path.join(sys.argv[1], "*.json"))):
    for r in json.load(open(path))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
size = os.path.getsize(sys.argv[2])
cmds = list(times)
med = {c: statistics.median(t) for c, t in times.items()}
wc, cat = med[cmds[0]], med[cmds[1]]
print(f"{os.path.basename(sys.argv[2])}: {size / 1e6:.0f} MB, median of "
      f"{len(times[cmds[0]])} interleaved rounds")
print(f"  {'command':<22}{'median s':>9}{'x wc -l':>9}{'x cat':>8}{'MB/s':>8}")
for c in cmds:
    label = c.replace(sys.argv[2], "FILE").replace(sys.argv[3], "gcwindow")
    print(f"  {label:<22}{med[c]:>9.3f}{med[c] / wc:>9.2f}{med[c] / cat:>8.2f}"
          f"{size / 1e6 / med[c]:>8.0f}")
EOF
  else
    echo "hyperfine not found (apt-get install hyperfine): one timed run each"
    for c in "${cmds[@]}"; do
      /usr/bin/time -f "  %e s  $c" sh -c "$c" >/dev/null
    done
  fi
  rm -rf "$dir"
}

for name in genome.fa genome-oneline.fa genome-plain.fa; do
  report "$name"
  echo
done

echo "peak memory (max RSS), gcwindow 50 and 5000:"
for f in 50 5000; do
  printf '  one-line %s bases: %6s KiB   %s bases: %6s KiB   (fragLen %s)\n' \
    "$small_bases" "$(timer "$gcwindow" "$f" "$small")" \
    "$bases" "$(timer "$gcwindow" "$f" "$data/genome-oneline.fa")" "$f"
done
