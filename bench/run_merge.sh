#!/usr/bin/env bash
# Times gcwindow --merge against reading the same reports with cat, and shows
# that its memory does not grow with the number of reports.
#
#   bench/run_merge.sh [BUILD_DIR]      (default build)
#
# Needs: hyperfine, /usr/bin/time (Debian time).
#
# The reports are copies of gcwindow's report on the bundled genome at
# fragment length 100 (REPORTS of them, default 10000) and at fragment length
# 1,000,000 (10 of them), under BUILD_DIR/bench-data/merge. Before timing,
# each merge must equal the report scaled by its number of copies.
#
# In one hyperfine run, per set of reports:
#   cat REPORTS > /dev/null         reading the text alone
#   gcwindow --merge REPORTS        reading, checking and adding it up
# then the peak resident memory of merges of 10 and of all the short reports.
set -euo pipefail

source "$(dirname "$0")/common.sh"
runs=${RUNS:-5}
reports=${REPORTS:-10000}
need_tools hyperfine /usr/bin/time
example=$here/../examples/example.fa
dir=$data/merge
mkdir -p "$dir/short" "$dir/long"

"$gcwindow" 100 "$example" >"$dir/short.tsv" 2>/dev/null
"$gcwindow" 1000000 "$example" >"$dir/long.tsv" 2>/dev/null
for ((i = 1; i <= reports; i++)); do
  [ -f "$dir/short/$i.tsv" ] || cp "$dir/short.tsv" "$dir/short/$i.tsv"
done
for ((i = 1; i <= 10; i++)); do
  [ -f "$dir/long/$i.tsv" ] || cp "$dir/long.tsv" "$dir/long/$i.tsv"
done

# The merge of n copies: every count times n.
scaled() {
  awk -v n="$2" 'NR == 1 { print; next } { printf "%s\t%d\n", $1, $2 * n }' "$1"
}
check() {
  local name=$1 count=$2
  shift 2
  "$gcwindow" --merge "$@" | cmp -s - <(scaled "$dir/$name.tsv" "$count") ||
    { echo "gcwindow --merge of $count $name reports gives a wrong sum" >&2; exit 1; }
}
mapfile -t short < <(printf "$dir/short/%d.tsv\n" $(seq 1 "$reports"))
mapfile -t long < <(printf "$dir/long/%d.tsv\n" $(seq 1 10))
check short "$reports" "${short[@]}"
check long 10 "${long[@]}"

printf '%s\n' "${short[@]}" >"$dir/short.list"
printf '%s\n' "${long[@]}" >"$dir/long.list"
hyperfine --runs "$runs" --warmup 1 -N \
  --command-name "cat $reports reports of length 100" "xargs -a $dir/short.list cat" \
  --command-name "gcwindow --merge $reports reports of length 100" \
  "xargs -a $dir/short.list $gcwindow --merge" \
  --command-name "cat 10 reports of length 1000000" "xargs -a $dir/long.list cat" \
  --command-name "gcwindow --merge 10 reports of length 1000000" \
  "xargs -a $dir/long.list $gcwindow --merge" >&2

peak() {
  /usr/bin/time -f %M "$gcwindow" --merge "$@" 2>&1 >/dev/null | tail -n 1
}
echo "peak resident memory of gcwindow --merge, KiB:"
echo "  10 reports of length 100:          $(peak "${short[@]:0:10}")"
echo "  $reports reports of length 100:       $(peak "${short[@]}")"
echo "  1 report of length 1000000:        $(peak "${long[@]:0:1}")"
echo "  10 reports of length 1000000:      $(peak "${long[@]}")"
