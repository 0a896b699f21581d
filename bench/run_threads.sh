#!/usr/bin/env bash
# Times gcwindow on one thread and on two, side by side in one run, against
# the cost of reading or decompressing the same input: every target of the
# threaded run in one table.
#
#   bench/run_threads.sh [BUILD_DIR]      (default build; make bench-threads)
#
# Needs: igzip (Debian isal), bgzip (Debian tabix), gzip, hyperfine, python3.
#
# Inputs, made once under BUILD_DIR/bench-data (GENOME_BASES sequence
# characters, default 1e9) and kept:
#   genome.fa             make_genome.py's genome: 24 records, 60 columns
#   chr/chr1.fa...chr24   the same genome split by record into 24 files
#   genome.fa.gz          gzip, one member          (shared with run_gz.sh)
#   genome.fa.bgz         BGZF, made by bgzip       (shared with run_gz.sh)
#   genome-oneline.fa     one line per record, and genome-small-oneline.fa
#                         of 1% of the size          (shared with run_cli.sh)
#   genome.2bit           genome.fa as 2bit, by fa_to_2bit.py
#                                                    (shared with run_2bit.sh)
#
# Rows, each command timed once per round in RUNS rounds (default 7), all
# rounds interleaved so that a slow spell of the shared machine falls on
# every command alike; the table gives medians and ratios:
#   24 files      gcwindow -t 1 / -t 2                      target >= 1.8
#   one file      gcwindow -t 1 / -t 2                      target >= 1.7
#                 gcwindow -t 2 / wc -l                     target <= 1.2
#   BGZF          gcwindow -t 2 / igzip -dc                 target <= 0.75
#   gzip          gcwindow -t 2 / igzip -dc                 target <= 0.7 (in pieces)
#   2bit          gcwindow -t 1 / -t 2                      target >= 1.7
# and the peak memory (max RSS) of -t 1 and -t 2 on the one-line genomes.
# Every command runs on the CPUs BENCH_CPUS (default 0,1: both CPUs of this
# machine, which differ in speed): -t 2 needs two, and -t 1 and wc -l get
# the same choice. Read the ratios, not the seconds.
#
# Before timing, every -t 2 report must equal the -t 1 report on the same
# input, and on genome.fa the recorded checksum (for the default size), so a
# fast but wrong build cannot look good.
set -euo pipefail

source "$(dirname "$0")/common.sh"
runs=${RUNS:-7}
fragLen=${FRAG_LEN:-50}
need_tools igzip bgzip gzip hyperfine python3
pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "${BENCH_CPUS:-0,1}"); fi

make_genome genome.fa
make_genome genome-oneline.fa --one-line
small_bases=$(python3 -c "print(int(float('$bases') / 100))")
bases=$small_bases make_genome genome-small-oneline.fa --one-line
genome=$data/genome.fa
compressed_copies "$genome"
# Shared with run_2bit.sh.
twobit=$data/genome.2bit
twobit_copy "$genome" "$twobit"
chr=$data/chr
if [ ! -s "$chr/chr24.fa" ] || [ "$genome" -nt "$chr/chr24.fa" ]; then
  echo "splitting $genome into $chr/chr1.fa...chr24.fa" >&2
  mkdir -p "$chr"
  python3 - "$genome" "$chr" <<'EOF'
import sys
out = None
with open(sys.argv[1], "rb") as genome:
    for line in genome:
        if line.startswith(b">"):
            if out:
                out.close()
            out = open(f"{sys.argv[2]}/chr{line.split()[0][4:].decode()}.fa", "wb")
        out.write(line)
out.close()
EOF
fi
chrs=$(for n in $(seq 1 24); do printf '%s ' "$chr/chr$n.fa"; done)

# Correctness first.
report() { "$gcwindow" "$@" 2>/dev/null | sha256sum | cut -c1-16; }
bad=0
for input in "$genome" "$chrs" "$genome.gz" "$genome.bgz" "$twobit"; do
  # shellcheck disable=SC2086  # the 24 files are separate arguments
  one=$(report -t 1 "$fragLen" $input)
  # shellcheck disable=SC2086
  two=$(report -t 2 "$fragLen" $input)
  if [ "$one" != "$two" ]; then
    echo "WRONG REPORT: -t 2 and -t 1 differ on ${input:0:60}" >&2
    bad=1
  fi
done
if [ "$bases" = 1e9 ]; then
  want=$(awk -v f="$fragLen" '$1 == "genome.fa" && $2 == f {print $3}' "$here/checksums.txt")
  got=$(report -t 1 "$fragLen" "$genome")
  if [ -n "$want" ] && [ "$got" != "$want" ]; then
    echo "WRONG REPORT: gcwindow $fragLen genome.fa gives $got, expected $want" >&2
    bad=1
  fi
fi
[ "$bad" = 0 ] || exit 1
echo "-t 2 reports equal -t 1 reports" >&2

cmds=(
  "wc -l $genome"
  "$gcwindow -t 1 $fragLen $genome"
  "$gcwindow -t 2 $fragLen $genome"
  "$gcwindow -t 1 $fragLen $chrs"
  "$gcwindow -t 2 $fragLen $chrs"
  "igzip -dc $genome.bgz > /dev/null"
  "$gcwindow -t 1 $fragLen $genome.bgz"
  "$gcwindow -t 2 $fragLen $genome.bgz"
  "igzip -dc $genome.gz > /dev/null"
  "$gcwindow -t 1 $fragLen $genome.gz"
  "$gcwindow -t 2 $fragLen $genome.gz"
  "$gcwindow -t 1 $fragLen $twobit"
  "$gcwindow -t 2 $fragLen $twobit"
)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
time_rounds "$dir" "$runs" "${cmds[@]}"

rss() {  # max RSS in KiB of gcwindow with the given arguments
  "${pin[@]}" /usr/bin/time -f %M "$gcwindow" "$@" 2>&1 >/dev/null | tail -n 1
}
small=$data/genome-small-oneline.fa
large=$data/genome-oneline.fa
{
  echo "rss_small_t1 $(rss -t 1 "$fragLen" "$small")"
  echo "rss_small_t2 $(rss -t 2 "$fragLen" "$small")"
  echo "rss_large_t1 $(rss -t 1 "$fragLen" "$large")"
  echo "rss_large_t2 $(rss -t 2 "$fragLen" "$large")"
} >"$dir/rss"

python3 - "$dir" "$runs" "$fragLen" "$small_bases" "$bases" <<'EOF'
import glob, json, os, statistics, sys
folder, runs, frag, small_bases, bases = sys.argv[1:6]
times = {}
for path in sorted(glob.glob(os.path.join(folder, "*.json"))):
    for i, r in enumerate(json.load(open(path))["results"]):
        times.setdefault(i, []).extend(r["times"])
m = [statistics.median(times[i]) for i in sorted(times)]
(wc, one1, one2, chr1, chr2, igzip_b, bgz1, bgz2, igzip_g, gz1, gz2, tb1,
 tb2) = m
rss = dict(line.split() for line in open(os.path.join(folder, "rss")))

def row(what, a_name, a, b_name, b, target):
    print(f"  {what:<13}{a_name:<22}{a:>7.3f} s   {b_name:<14}{b:>7.3f} s"
          f"   {a / b:>5.2f}   {target}")

print(f"gcwindow {frag}, median of {runs} interleaved rounds "
      f"({len(times[0])} runs each)")
print(f"  {'input':<13}{'command':<22}{'time':>9}   {'against':<14}{'time':>9}"
      f"   ratio  target")
row("24 files", "-t 1", chr1, "-t 2", chr2, "-t 1 / -t 2 >= 1.8")
row("one file", "-t 1", one1, "-t 2", one2, "-t 1 / -t 2 >= 1.7")
row("one file", "-t 2", one2, "wc -l", wc, "-t 2 / wc -l <= 1.2")
row("BGZF", "-t 2", bgz2, "igzip -dc", igzip_b, "-t 2 / igzip <= 0.75")
row("BGZF", "-t 1", bgz1, "igzip -dc", igzip_b, "(one thread)")
row("gzip", "-t 2", gz2, "igzip -dc", igzip_g, "-t 2 / igzip <= 0.7")
row("gzip", "-t 1", gz1, "igzip -dc", igzip_g, "(one thread)")
row("2bit", "-t 1", tb1, "-t 2", tb2, "-t 1 / -t 2 >= 1.7")
print("peak memory (max RSS), one-line genomes:")
for size, name in (("small", small_bases), ("large", bases)):
    t1, t2 = int(rss[f"rss_{size}_t1"]), int(rss[f"rss_{size}_t2"])
    print(f"  {name:>6} bases: -t 1 {t1 / 1024:6.1f} MiB   -t 2 {t2 / 1024:6.1f} MiB"
          f"   difference {(t2 - t1) / 1024:+.1f} MiB")
EOF
