#!/usr/bin/env bash
# Times the Python package against the tool on the same genome and the same
# question, side by side in one run: what calling gcwindow from Python costs.
#
#   bench/run_python.sh [BUILD_DIR]      (default build; `make bench-python`)
#
# Needs: hyperfine, the package built in BUILD_DIR/python (make python), and
# Debian's /usr/bin/python3 with numpy.
#
# The genome is make_genome.py's default one, genome.fa (GENOME_BASES
# sequence characters, default 1e9), shared with run_cli.sh under
# BUILD_DIR/bench-data and made there once. Before timing, each Python call's
# arrays must equal the tool's report or table, so that a fast but wrong
# build cannot look good.
#
# In RUNS interleaved rounds (default 9; every command once per round, with
# hyperfine, all from the page cache, pinned to BENCH_CPU, default 0, so on
# one thread):
#   python3 -c 'import gcwindow'               the import alone (numpy's too)
#   gcwindow -t 1 200 genome.fa                a plain count
#   gcwindow.survey(genome.fa, 200, threads=1) the same from Python
#   gcwindow -t 1 --lengths 50,100,150 ...     and gcwindow.lengths(...)
#   gcwindow -t 1 --by record 200 ...          and gcwindow.by_record(...)
# The table gives medians of the time and of the CPU time (user + system),
# and for each question the ratio Python / tool, whole and less the import
# (the interpreter's start and numpy's import, paid once per process): the
# latter, the cost of the call itself, is the figure to read, and should be
# close to 1 (the arrays made from the counts are all that is added;
# by_record spreads each record's counts into an array).
set -euo pipefail

source "$(dirname "$0")/common.sh"
runs=${RUNS:-9}
need_tools hyperfine
python=/usr/bin/python3
package=$build/python
[ -f "$package/gcwindow/__init__.py" ] ||
  { echo "no $package/gcwindow: build it first (make python)" >&2; exit 1; }
pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "${BENCH_CPU:-0}"); fi

make_genome genome.fa
genome=$data/genome.fa

# Correctness first: each call's arrays are the tool's counts.
PYTHONPATH=$package "$python" - "$gcwindow" "$genome" <<'EOF'
import io, subprocess, sys
import numpy as np
import gcwindow
tool, genome = sys.argv[1:]
def run(*args):
    return subprocess.run([tool, "-q", "-t", "1", *args], check=True,
                          capture_output=True).stdout.decode().splitlines()
report = [int(line.split("\t")[1]) for line in run("200", genome)[1:]]
assert np.array_equal(gcwindow.survey(genome, 200, threads=1), report)
rows = [line.split("\t") for line in run("--lengths", "50,100,150", genome)[1:]]
for length, counts in gcwindow.lengths(genome, [50, 100, 150], threads=1).items():
    assert counts.tolist() == [int(r[3]) for r in rows if int(r[0]) == length]
rows = [line.split("\t") for line in run("--by", "record", "200", genome)[1:]]
got = [int(n) for _, _, c in gcwindow.by_record(genome, 200, threads=1) for n in c]
assert got == [int(r[5]) for r in rows]
print("the package's arrays equal the tool's report and tables", file=sys.stderr)
EOF

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
py="PYTHONPATH=$package $python -c"
cmds=(
  "$py 'import gcwindow'"
  "$gcwindow -q -t 1 200 $genome > /dev/null"
  "$py 'import gcwindow; gcwindow.survey(\"$genome\", 200, threads=1)'"
  "$gcwindow -q -t 1 --lengths 50,100,150 $genome > /dev/null"
  "$py 'import gcwindow; gcwindow.lengths(\"$genome\", [50, 100, 150], threads=1)'"
  "$gcwindow -q -t 1 --by record 200 $genome > /dev/null"
  "$py 'import gcwindow; gcwindow.by_record(\"$genome\", 200, threads=1)'"
)
time_rounds "$dir" "$runs" "${cmds[@]}"
"$python" - "$dir" "$genome" "$gcwindow" "$python" "$package" <<'EOF'
import os, sys
sys.path.insert(0, os.environ["GCWINDOW_BENCH_DIR"])
from rounds import medians, read_rounds
folder, genome, gcwindow, python, package = sys.argv[1:6]
times, cpu = read_rounds(folder)
med, med_cpu = medians(times), medians(cpu)
commands = list(times)
rounds = len(times[commands[0]])
print(f"genome.fa {os.path.getsize(genome) / 1e6:.0f} MB: median of {rounds} "
      "interleaved rounds, one CPU")
print(f"  {'command':<72}{'median s':>9}{'CPU s':>8}")
for c in commands:
    label = (c.replace(f"PYTHONPATH={package} {python} -c", "python3 -c")
             .replace(genome, "genome.fa").replace(gcwindow, "gcwindow")
             .replace(" > /dev/null", ""))
    print(f"  {label:<72}{med[c]:>9.3f}{med_cpu[c]:>8.3f}")
imported = commands[0]
for name, tool, call in (("survey", 1, 2), ("lengths", 3, 4),
                         ("by_record", 5, 6)):
    t, p = commands[tool], commands[call]
    print(f"  {name + ', Python / tool:':<26} time {med[p] / med[t]:.2f}   "
          f"CPU time {med_cpu[p] / med_cpu[t]:.2f}   less the import "
          f"{(med[p] - med[imported]) / med[t]:.2f}")
EOF
