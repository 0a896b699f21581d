#!/usr/bin/env bash
# Times gcwindow on gzip-compressed genomes against decompressing the same
# file alone, side by side in one run.
#
#   bench/run_gz.sh [BUILD_DIR]      (default build)
#
# Needs: igzip (Debian isal), bgzip (Debian tabix), gzip, pigz, hyperfine,
# python3.
#
# The genome is make_genome.py's default one, genome.fa (GENOME_BASES sequence
# characters, default 1e9), shared with run_cli.sh under BUILD_DIR/bench-data
# and made there once. Beside it, made once from it and kept:
#   genome.fa.gz    gzip -6, one member
#   genome.fa.bgz   BGZF (bgzip): a series of members of at most 64 KiB of text
# Before timing, gcwindow's reports on both must equal its report on
# genome.fa, so a fast but wrong build cannot look good.
#
# For each compressed file, in one hyperfine run (all from the page cache):
#   igzip -dc FILE > /dev/null   decompression alone, with the same library
#   zcat FILE > /dev/null        decompression alone, with gzip's own
#   gcwindow 200 FILE            decompression and the scan, overlapped
# The ratios gcwindow/igzip and gcwindow/zcat are the cost of the whole tool
# against decompressing alone. The machine is shared and noisy: read the
# ratios, measured in one run, not the seconds. Nothing is pinned to a CPU:
# gcwindow needs two, one to decompress and one to scan.
#
# Then plain gzip on several threads: one-member copies made once by other
# compressors (genome.fa.gz1 gzip -1, .gz9 gzip -9, .pigz pigz, .igz1
# igzip -1) and genome.fa.gz, each in one hyperfine run against
# igzip -dc FILE: gcwindow -t 1, -t 2 and -t 8 (more threads than CPUs, which
# must do no harm). Their reports with -t 2 must equal the plain genome's
# first. Last, the same on genome.fa.gz for `--by record`, `--lengths` and
# `--observed` (a fragments file of one length), which read it in pieces
# too.
set -euo pipefail

source "$(dirname "$0")/common.sh"
runs=${RUNS:-5}
need_tools igzip bgzip gzip pigz hyperfine python3

make_genome genome.fa
genome=$data/genome.fa
compressed_copies "$genome"

# Correctness first: the same report from the plain and compressed genomes.
want=$("$gcwindow" 200 "$genome" 2>/dev/null | sha256sum)
for file in "$genome.gz" "$genome.bgz"; do
  got=$("$gcwindow" 200 "$file" 2>/dev/null | sha256sum)
  if [ "$got" != "$want" ]; then
    echo "WRONG REPORT: gcwindow 200 $file differs from gcwindow 200 $genome" >&2
    exit 1
  fi
done
echo "reports on genome.fa.gz and genome.fa.bgz equal the report on genome.fa" >&2

for file in "$genome.gz" "$genome.bgz"; do
  json=$(mktemp)
  hyperfine --warmup 1 --runs "$runs" --style none --export-json "$json" \
    "igzip -dc $file > /dev/null" "zcat $file > /dev/null" \
    "$gcwindow 200 $file" >/dev/null 2>&1
  python3 - "$json" "$file" "$gcwindow" <<'EOF'
import json, os, statistics, sys
results = json.load(open(sys.argv[1]))["results"]
path, gcwindow = sys.argv[2], sys.argv[3]
med = {r["command"]: statistics.median(r["times"]) for r in results}
cmds = [r["command"] for r in results]
igzip, zcat, tool = (med[c] for c in cmds)
print(f"{os.path.basename(path)}: {os.path.getsize(path) / 1e6:.0f} MB, "
      f"median of {len(results[0]['times'])} runs")
print(f"  {'command':<28}{'median s':>9}{'x igzip':>9}{'x zcat':>8}")
for c in cmds:
    label = c.replace(path, "FILE").replace(gcwindow, "gcwindow")
    print(f"  {label:<28}{med[c]:>9.3f}{med[c] / igzip:>9.2f}"
          f"{med[c] / zcat:>8.2f}")
print(f"  gcwindow / igzip = {tool / igzip:.2f}   "
      f"gcwindow / zcat = {tool / zcat:.2f}")
EOF
  rm -f "$json"
  echo
done

# Plain gzip from other compressors, made once beside genome.fa.gz.
variant() {
  local suffix=$1
  shift
  if [ ! -s "$genome.$suffix" ] || [ "$genome" -nt "$genome.$suffix" ]; then
    echo "making $genome.$suffix ($*)" >&2
    "$@" <"$genome" >"$genome.$suffix.tmp" && mv "$genome.$suffix.tmp" "$genome.$suffix"
  fi
}
variant gz1 gzip -1 -c
variant gz9 gzip -9 -c
variant pigz pigz -c
variant igz1 igzip -1 -c

plain_gzip=("$genome.gz1" "$genome.gz" "$genome.gz9" "$genome.pigz" "$genome.igz1")
for file in "${plain_gzip[@]}"; do
  got=$("$gcwindow" -t 2 200 "$file" 2>/dev/null | sha256sum)
  if [ "$got" != "$want" ]; then
    echo "WRONG REPORT: gcwindow -t 2 200 $file differs from gcwindow 200 $genome" >&2
    exit 1
  fi
done
echo "reports with -t 2 on every plain gzip copy equal the report on genome.fa" >&2

# Prints each command's median against the first's (igzip -dc FILE).
against_igzip() {  # against_igzip JSON FILE
  python3 - "$1" "$2" "$gcwindow" <<'EOF'
import json, os, statistics, sys
results = json.load(open(sys.argv[1]))["results"]
path, gcwindow = sys.argv[2], sys.argv[3]
med = {r["command"]: statistics.median(r["times"]) for r in results}
cmds = [r["command"] for r in results]
igzip = med[cmds[0]]
print(f"{os.path.basename(path)}: {os.path.getsize(path) / 1e6:.0f} MB, "
      f"median of {len(results[0]['times'])} runs")
print(f"  {'command':<44}{'median s':>9}{'x igzip':>9}")
for c in cmds:
    label = c.replace(path, "FILE").replace(gcwindow, "gcwindow")
    print(f"  {label:<44}{med[c]:>9.3f}{med[c] / igzip:>9.2f}")
EOF
}

for file in "${plain_gzip[@]}"; do
  json=$(mktemp)
  hyperfine --warmup 1 --runs "$runs" --style none --export-json "$json" \
    "igzip -dc $file > /dev/null" "$gcwindow -t 1 200 $file" \
    "$gcwindow -t 2 200 $file" "$gcwindow -t 8 200 $file" >/dev/null 2>&1
  against_igzip "$json" "$file"
  rm -f "$json"
  echo
done

# Breakdowns and --observed read genome.fa.gz in pieces too, the records
# handed to one scanner in order. Their tables with -t 2 must equal those
# of the plain genome with -t 1 first (but for the first column, which
# names the file or the sample). The sample is a fragments file of
# 100,000 fragments of one length (made once), so that --observed's time is
# mostly the genome's reading.
fragments=$data/fragments-200.tsv
if [ ! -s "$fragments" ]; then
  python3 - "$fragments" <<'EOF'
import random, sys
random.seed(1)
with open(sys.argv[1], "w") as out:
    for _ in range(100000):
        start = random.randrange(30000000)
        out.write(f"chr{random.randint(1, 24)}\t{start}\t{start + 200}\n")
EOF
fi
breakdowns=("--by record 200" "--lengths 100,200,300" "--observed $fragments")
for options in "${breakdowns[@]}"; do
  # shellcheck disable=SC2086
  want=$("$gcwindow" -q -t 1 $options "$genome" 2>/dev/null | cut -f2- |
    sha256sum)
  # shellcheck disable=SC2086
  got=$("$gcwindow" -q -t 2 $options "$genome.gz" 2>/dev/null | cut -f2- |
    sha256sum)
  if [ "$got" != "$want" ]; then
    echo "WRONG TABLE: gcwindow -t 2 $options on genome.fa.gz differs" >&2
    exit 1
  fi
done
echo "breakdowns with -t 2 on genome.fa.gz equal those on genome.fa" >&2
file=$genome.gz
for options in "${breakdowns[@]}"; do
  json=$(mktemp)
  hyperfine --warmup 1 --runs "$runs" --style none --export-json "$json" \
    "igzip -dc $file > /dev/null" "$gcwindow -q -t 1 $options $file" \
    "$gcwindow -q -t 2 $options $file" "$gcwindow -q -t 8 $options $file" \
    >/dev/null 2>&1
  against_igzip "$json" "$file" | sed "s|$fragments|SAMPLE|"
  rm -f "$json"
  echo
done
