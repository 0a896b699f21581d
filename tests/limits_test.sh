#!/usr/bin/env bash
# Runs gcwindow under limits on what a process may have (open files with
# ulimit -n, address space with ulimit -v, processes with ulimit -u) across
# thread counts and kinds of input, and requires of every run either the
# report, the lines and the status that one thread gives, or the documented
# refusal of a run short of memory (status 2, one line: "needs more memory
# than is available", or a file that could not be read for want of memory;
# nothing on stdout); never an abort, a hang, or other counts.
#
#   tests/limits_test.sh GCWINDOW [quick|full]
#
# quick (make test) sweeps a few limits and thread counts on small inputs;
# full (make limits, run by CI) sweeps many, on inputs large enough to be
# cut into ranges, inflated by several threads, or read as 2bit in ranges.
set -euo pipefail

gcwindow=$1
sweep=${2:-quick}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/gcwindow-limits-XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$gcwindow" "$work/gcwindow"
chmod 755 "$work/gcwindow"
bin=$work/gcwindow
cd "$work"

failures=0
runs=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# Inputs: several small FASTA files, one gzip and one BGZF copy, a 2bit copy
# and a file with CR LF line ends; in the full sweep also a plain file large
# enough to be cut into ranges (8 MiB at least) and its compressed copies.
if [ "$sweep" = full ]; then bases=1500000; else bases=120000; fi
for i in 1 2 3 4 5 6; do
  "$here/make_genome.sh" "$i" 2 $((bases / 6)) >"f$i.fa"
done
"$here/make_genome.sh" 7 4 "$bases" >big.fa
gzip -c -n big.fa >big.fa.gz
bgzip -c big.fa >big.fa.bgz
python3 "$here/../bench/fa_to_2bit.py" big.fa big.2bit
sed 's/$/\r/' f1.fa >crlf.fa
printf 'chr1\t100\t5000\nchr2\t0\t300\n' >regions.bed

case $sweep in
  full)
    threads="1 2 3 8 64"
    files="1 2 4 8"
    ;;
  *)
    threads="2 8"
    files="1 2"
    ;;
esac

# The runs: each a command line without -t.
runs_of() {
  cat <<'EOF'
7 f1.fa f2.fa f3.fa f4.fa f5.fa f6.fa
50 big.fa big.fa.gz big.fa.bgz big.2bit
30 crlf.fa missing.fa f1.fa
--by record 9 f1.fa big.fa.gz big.2bit
--lengths 5,40 --exclude regions.bed f2.fa big.fa
EOF
}

# run_limited LIMIT VALUE THREADS ARGS... runs gcwindow under the limit
# (none, files, memory or processes), with a minute at most; sets out, err
# and status.
run_limited() {
  local kind=$1 value=$2 t=$3
  shift 3
  local limit
  case $kind in
    none) limit=true ;;
    files) limit="ulimit -n $value" ;;
    memory) limit="ulimit -v $value" ;;
    processes) limit="ulimit -u $value" ;;
  esac
  local as=()
  if [ "$kind" = processes ] && [ "$(id -u)" = 0 ]; then
    # The limit binds only users other than root.
    as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  fi
  runs=$((runs + 1))
  set +e
  timeout 60 "${as[@]}" bash -c "$limit && exec \"\$@\"" bash "$bin" -t "$t" \
    "$@" >out.txt 2>err.txt
  status=$?
  set -e
  out=$(cat out.txt)
  err=$(cat err.txt)
}

# check KIND VALUE THREADS ARGS...: the run under the limit gives what one
# thread gives: under the same limit for descriptors and processes; for
# memory, what it gives without a limit, or else the documented refusal.
check() {
  local kind=$1 value=$2 t=$3
  shift 3
  local want_out want_err want_status
  if [ "$kind" = memory ]; then
    want_out=$free_out want_err=$free_err want_status=$free_status
  else
    run_limited "$kind" "$value" 1 "$@"
    want_out=$out want_err=$err want_status=$status
  fi
  run_limited "$kind" "$value" "$t" "$@"
  local what="$kind limit $value, -t $t $*"
  if [ "$status" -ge 124 ]; then
    fail "$what: status $status (a hang, an abort or a signal)"
    return
  fi
  if [ "$kind" = memory ] && [ -z "$out" ] &&
    { [ "$status" = 127 ] || { [ "$status" = 2 ] && [[ "$err" != *$'\n'* ]] &&
      [[ "$err" == *"needs more memory than is available" ||
        "$err" == *": Cannot allocate memory" ]]; }; }; then
    return  # refused in one line, or too little to load the program at all
  fi
  if [ "$status" != "$want_status" ] || [ "$out" != "$want_out" ] ||
    [ "$err" != "$want_err" ]; then
    fail "$what: status $status (want $want_status)"
    diff <(echo "$want_err") <(echo "$err") | head -5 >&2 || true
    diff <(echo "$want_out") <(echo "$out") | head -5 >&2 || true
  fi
}

# The lowest descriptor free in a child (an open gets the lowest free one,
# and fails once that is past the limit): the limits count from there. One
# free descriptor at least: the loader needs one to open the libraries.
base_fd=$(python3 -c 'import os; print(os.open("/dev/null", os.O_RDONLY))')

while read -r line; do
  # shellcheck disable=SC2086
  set -- $line
  for t in $threads; do
    for free in $files; do check files $((base_fd + free)) "$t" "$@"; done
    check processes 1 "$t" "$@"
    check processes 3 "$t" "$@"
  done
done < <(runs_of)

# Address space: from the least the program needs to load to past what a
# run needs, in steps.
least=2048
while run_limited memory "$least" 1 --version && [ "$status" != 0 ]; do
  least=$((least + 512))
  [ "$least" -lt 262144 ] || { fail "--version never starts"; break; }
done
if [ "$sweep" = full ]; then step=1024; top=$((least + 65536)); else step=8192; top=$((least + 49152)); fi
while read -r line; do
  # shellcheck disable=SC2086
  set -- $line
  run_limited none 0 1 "$@"
  free_out=$out free_err=$err free_status=$status
  for t in $threads; do
    for ((kib = least; kib <= top; kib += step)); do
      check memory "$kib" "$t" "$@"
    done
  done
done < <(runs_of)

# The full sweep also walks the band where a run's threads start or not in
# fine steps: there a thread's stack can leave the heap just short of what the
# run allocates as it goes (its lines waiting their turn).
if [ "$sweep" = full ]; then
  set -- 7 f1.fa f2.fa f3.fa f4.fa f5.fa f6.fa
  run_limited none 0 1 "$@"
  free_out=$out free_err=$err free_status=$status
  for t in 3 8; do
    for ((kib = least; kib <= least + 24576; kib += 64)); do
      check memory "$kib" "$t" "$@"
    done
  done
fi

echo "limits: $runs runs, $failures failed ($sweep sweep)"
[ "$failures" = 0 ]
