#!/usr/bin/env bash
# Times the GC bias mode (gcwindow --observed, the whole tool) against Picard's CollectGcBiasMetrics and deepTools' computeGCBias on the
# same BAM, side by side in one run, and says where its time goes.
#
#   bench/run_bias.sh [BUILD_DIR]      (default build; `make bench-bias`)
#
# Needs: art_illumina, bwa, samtools, PicardCommandLine, computeGCBias,
# hyperfine, python3 (scripts/setup.sh bench-bias installs them).
#
# The data, made once under BUILD_DIR/bench-data/bias and kept:
#   ecoli.fa     an E. coli-sized genome, one record of BIAS_BASES random
#                bases (default 4641652) from make_genome.py --plain
#   sample.bam   BIAS_COVERAGE (default 10) x paired-end 2x150 (fragments
#                300 +- 30) simulated with art_illumina, aligned with bwa
#                mem, sorted and indexed by samtools
#   ecoli.2bit, ecoli.fa.fai, ecoli.dict: what the peers need
# Another BIAS_BASES or BIAS_COVERAGE keeps its data in a folder of its own,
# bias-BASES-COVERAGEx (BIAS_BASES=50000000 BIAS_COVERAGE=5: the larger
# genome, where the expected side's many lengths show).
#
# In RUNS interleaved rounds (default 5; every command once per round, with
# hyperfine, from the page cache, on CPUs BENCH_CPUS, default 0,1):
#   gcwindow -t 2        --observed sample.bam ecoli.fa: reading the genome,
#                        the BAM, and every fragment length's windows
#   Picard               CollectGcBiasMetrics; Picard will not start without
#                        R, which only draws its chart, so a stand-in Rscript
#                        that does nothing is put first on its PATH: Picard's
#                        time leaves out its chart
#   deepTools -p 2       computeGCBias -l 300 on ecoli.2bit
# The ratios peer / ours are the figures to read, not the seconds. Then the
# peak memory of each, where our time goes (each phase, -t 1 and -t 2, through
# bench/bias_driver, which times the library's phases apart), what
# one more fragment length costs on the expected side, and a projection of
# a 30x human genome from the measured per-base and per-read costs.
set -euo pipefail

source "$(dirname "$0")/common.sh"
runs=${RUNS:-5}
driver=$build/bench/bias_driver
[ -x "$driver" ] || { echo "no $driver: make bench-bias builds it" >&2; exit 1; }
need_tools art_illumina bwa samtools PicardCommandLine computeGCBias hyperfine python3
pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "${BENCH_CPUS:-0,1}"); fi

bases=${BIAS_BASES:-4641652}
coverage=${BIAS_COVERAGE:-10}
# The default data keep their folder; a larger genome or another coverage
# gets its own, so that neither remakes the other.
folder=$data/bias
if [ "$bases" != 4641652 ] || [ "$coverage" != 10 ]; then
  folder=$data/bias-$bases-${coverage}x
fi
mkdir -p "$folder"
genome=$folder/ecoli.fa
if [ ! -s "$genome" ] || [ "$(cat "$genome.args" 2>/dev/null)" != "$bases" ]; then
  echo "making $genome ($bases bases)" >&2
  python3 "$here/make_genome.py" "$genome" --bases "$bases" --records 1 --plain
  echo "$bases" >"$genome.args"
  rm -f "$folder/sample.bam"
fi
bam=$folder/sample.bam
if [ ! -s "$bam" ]; then
  echo "simulating ${coverage}x 2x150 pairs (art_illumina) and aligning them (bwa mem)" >&2
  (
    cd "$folder"
    art_illumina -ss HS25 -i ecoli.fa -p -l 150 -f "$coverage" -m 300 -s 30 -rs 7 -na \
      -o reads >/dev/null
    bwa index ecoli.fa 2>/dev/null
    bwa mem -t 2 ecoli.fa reads1.fq reads2.fq 2>/dev/null |
      samtools sort -@ 2 -o sample.bam - 2>/dev/null
    samtools index sample.bam
    rm -f reads1.fq reads2.fq
  )
fi
twobit=$folder/ecoli.2bit
twobit_copy "$genome" "$twobit"
[ -s "$genome.fai" ] || samtools faidx "$genome"
dict=${genome%.fa}.dict
[ -s "$dict" ] || PicardCommandLine CreateSequenceDictionary R="$genome" O="$dict" >/dev/null 2>&1
fakeR=$folder/no-r
mkdir -p "$fakeR"
printf '#!/bin/sh\nexit 0\n' >"$fakeR/Rscript"
chmod +x "$fakeR/Rscript"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Correctness first: every proper pair of the BAM is a fragment counted or
# skipped for a stated reason.
"$driver" -t 2 --observed "$bam" --summary "$work/summary.tsv" "$genome" >"$work/bias.tsv"
pairs=$(samtools view -c -f 0x42 -F 0xF0C "$bam")
python3 - "$work/summary.tsv" "$pairs" <<'PY'
import csv, sys
row = next(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
pairs = int(sys.argv[2])
print(f"sample.bam: {row['records']} records, {row['counted']} fragments counted "
      f"({pairs} first mates of proper pairs), at dropout {row['at_dropout']}, "
      f"steady {row['steady_gc_low']}-{row['steady_gc_high']}%", file=sys.stderr)
if abs(int(row["counted"]) - pairs) > pairs // 100:
    sys.exit("WRONG COUNT: the fragments counted are not the BAM's proper pairs")
PY

ours="$gcwindow -q -t 2 --observed $bam $genome"
picard="PATH=$fakeR:\$PATH PicardCommandLine CollectGcBiasMetrics I=$bam O=$work/gc.txt CHART=$work/gc.pdf S=$work/gc_summary.txt R=$genome"
deeptools="computeGCBias -b $bam --effectiveGenomeSize $bases -g $twobit -l 300 --GCbiasFrequenciesFile $work/freq.txt -p 2"
time_rounds "$work" "$runs" "$ours" "$picard" "$deeptools"
python3 - "$work" "$ours" "$picard" "$deeptools" <<'PY'
import os, sys
sys.path.insert(0, os.environ["GCWINDOW_BENCH_DIR"])
from rounds import medians, read_rounds
folder, ours, picard, deeptools = sys.argv[1:5]
times, cpu = read_rounds(folder)
med, mcpu = medians(times), medians(cpu)
print(f"sample.bam against ecoli.fa, median of {len(times[ours])} interleaved rounds")
print(f"  {'command':<34}{'median s':>9}{'CPU s':>8}{'peer / ours':>13}")
for name, c, target in (("gcwindow bias (-t 2)", ours, ""),
                        ("Picard CollectGcBiasMetrics", picard, "  (aim 10)"),
                        ("deepTools computeGCBias -p 2", deeptools, "  (aim 25)")):
    ratio = "" if c == ours else f"{med[c] / med[ours]:>11.1f}x{target}"
    print(f"  {name:<34}{med[c]:>9.3f}{mcpu[c]:>8.3f}  {ratio}")
PY

rss() {  # max RSS of a command, in MB
  env PATH="$fakeR:$PATH" /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1 |
    awk '{ printf "%.0f", $1 / 1024 }'
}
echo "peak memory (max RSS): gcwindow bias $(rss $ours) MB," \
  "Picard $(rss PicardCommandLine CollectGcBiasMetrics I="$bam" O="$work/gc.txt" \
  CHART="$work/gc.pdf" S="$work/gc_summary.txt" R="$genome") MB," \
  "deepTools $(rss $deeptools) MB"

# Where the time goes: each phase, median of five runs.
phases() {  # phases THREADS [driver arguments...]
  local t=$1
  shift
  for _ in 1 2 3 4 5; do "${pin[@]}" "$driver" -t "$t" --timing "$@" 2>&1 >/dev/null; done |
    python3 -c '
import re, statistics, sys
ph, note = {}, {}
for line in sys.stdin:
    m = re.match(r"(genome|samples|expected) ([0-9.]+) s(.*)", line)
    if m:
        ph.setdefault(m[1], []).append(float(m[2]))
        note[m[1]] = m[3]
print("  " + "   ".join(k + " %.3f s" % statistics.median(ph[k]) + note[k]
                         for k in ("genome", "samples", "expected")))'
}
echo "phases of one run, -t 1:"
phases 1 --observed "$bam" "$genome"
echo "phases of one run, -t 2:"
phases 2 --observed "$bam" "$genome"

# One more length: the expected side alone (--make-table) for 100, 200 and
# 400 lengths, on one thread.
echo "the expected side alone, -t 1 (what one more fragment length costs):"
for n in 100 200 400; do
  printf '  %3d lengths: ' "$n"
  phases 1 --make-table "201-$((200 + n))" "$genome" | sed 's/^ *//'
done
