#!/usr/bin/env bash
# Times gcwindow on a 2bit genome against the same genome as FASTA, side by
# side in one run.
#
#   bench/run_2bit.sh [BUILD_DIR]      (default build; `make bench-2bit`)
#
# Needs: hyperfine, python3.
#
# The genome is make_genome.py's default one, genome.fa (GENOME_BASES
# sequence characters, default 1e9), shared with run_cli.sh under
# BUILD_DIR/bench-data and made there once. Beside it, made once from it by
# fa_to_2bit.py and kept (remade when the genome is newer or the converter
# changes):
#   genome.2bit    version 0, 24 records, N blocks and mask blocks
# Before timing, gcwindow's report on genome.2bit must equal its report on
# genome.fa at every fragment length timed, so a fast but wrong build cannot
# look good.
#
# In RUNS interleaved rounds (default 9; every command once per round, with
# hyperfine, all from the page cache, pinned to BENCH_CPU, default 0):
#   cat genome.2bit > /dev/null     reading the 2bit file, nothing more
#   cat genome.fa > /dev/null       the same for the FASTA; when one reads
#                                   much slower per byte than the other, a
#                                   warning says the ratios are skewed
#   gcwindow F genome.fa            the FASTA, F = 50, 200, 5000
#   gcwindow F genome.2bit          the 2bit copy, same F
# The table gives medians of the time and of the CPU time (user + system);
# the ratio 2bit / FASTA at each F is the figure to read (the target is 0.5
# or less), not the seconds. On a busy machine the CPU-time ratio is the
# steadier one. Last, the peak memory (max RSS) of gcwindow on each.
set -euo pipefail

source "$(dirname "$0")/common.sh"
runs=${RUNS:-9}
need_tools hyperfine python3
pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "${BENCH_CPU:-0}"); fi

make_genome genome.fa
genome=$data/genome.fa
twobit=$data/genome.2bit
twobit_copy "$genome" "$twobit"

frag_lengths=(50 200 5000)

# Correctness first: the same report from the FASTA and the 2bit copy.
for f in "${frag_lengths[@]}"; do
  want=$("$gcwindow" "$f" "$genome" 2>/dev/null | sha256sum)
  got=$("$gcwindow" "$f" "$twobit" 2>/dev/null | sha256sum)
  if [ "$got" != "$want" ]; then
    echo "WRONG REPORT: gcwindow $f $twobit differs from gcwindow $f $genome" >&2
    exit 1
  fi
done
echo "reports on genome.2bit equal the reports on genome.fa" >&2

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cmds=("cat $twobit > /dev/null" "cat $genome > /dev/null")
for f in "${frag_lengths[@]}"; do
  cmds+=("$gcwindow $f $genome" "$gcwindow $f $twobit")
done
time_rounds "$dir" "$runs" "${cmds[@]}"
python3 - "$dir" "$genome" "$twobit" "$gcwindow" "${frag_lengths[@]}" <<'EOF'
import os, sys
sys.path.insert(0, os.environ["GCWINDOW_BENCH_DIR"])
from rounds import medians, read_rounds
folder, genome, twobit, gcwindow = sys.argv[1:5]
frags = sys.argv[5:]
times, cpu = read_rounds(folder)
med, med_cpu = medians(times), medians(cpu)
rounds = len(next(iter(times.values())))
print(f"genome.fa {os.path.getsize(genome) / 1e6:.0f} MB, genome.2bit "
      f"{os.path.getsize(twobit) / 1e6:.0f} MB: median of {rounds} "
      "interleaved rounds")
print(f"  {'command':<28}{'median s':>9}{'CPU s':>8}")
for c in times:
    label = (c.replace(genome, "genome.fa").replace(twobit, "genome.2bit")
             .replace(gcwindow, "gcwindow"))
    print(f"  {label:<28}{med[c]:>9.3f}{med_cpu[c]:>8.3f}")


def ratios(m):
    return "   ".join(
        f"{f}: {m[f'{gcwindow} {f} {twobit}'] / m[f'{gcwindow} {f} {genome}']:.2f}"
        for f in frags)


print(f"  2bit / FASTA, time:      {ratios(med)}   (target 0.50 or less)")
# On a busy machine the wall time also holds the waits for a CPU; the CPU
# time (user + system) does not.
print(f"  2bit / FASTA, CPU time:  {ratios(med_cpu)}")
# How a file came into the page cache changes how fast it is read from
# there; when one genome reads much slower per byte than the other, the
# ratios above are skewed for that reason alone.
rate = {path: os.path.getsize(path) / med[f"cat {path} > /dev/null"] / 1e9
        for path in (genome, twobit)}
if not 0.8 < rate[twobit] / rate[genome] < 1.25:
    skew = "too high" if rate[twobit] < rate[genome] else "too low"
    print(f"  WARNING: cat reads genome.2bit at {rate[twobit]:.1f} GB/s and "
          f"genome.fa at {rate[genome]:.1f} GB/s, so the ratios are {skew}; "
          "see bench/README (the page-cache trap)")
EOF

timer() {  # prints max RSS in KiB of the command
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
}
echo "peak memory (max RSS), gcwindow 50 and 5000:"
for f in 50 5000; do
  printf '  genome.fa: %6s KiB   genome.2bit: %6s KiB   (fragLen %s)\n' \
    "$(timer "$gcwindow" "$f" "$genome")" "$(timer "$gcwindow" "$f" "$twobit")" "$f"
done
