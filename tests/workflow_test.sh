#!/usr/bin/env bash
# Runs the Snakemake workflow in workflow/ on three genomes (the bundled one
# and two made here, one gzip-compressed) and checks that its merged report,
# chart and curve are those of one gcwindow run over all three; then that a
# sample sheet gives the same, and that a damaged genome fails the workflow
# instead of being merged in part.
#
#   tests/workflow_test.sh GCWINDOW SOURCE_DIR
set -euo pipefail

gcwindow=$1
source_dir=$2
work=$(mktemp -d /tmp/gcwindow-workflow-XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "workflow test: $*" >&2
  exit 1
}

command -v snakemake >/dev/null || fail "snakemake is not installed (Debian package snakemake)"

# FASTA text of $2 records of $3 bases from seed $1.
make_genome() {
  "$source_dir/tests/make_genome.sh" "$@"
}

make_genome 7 3 40000 >"$work/second.fa"
make_genome 8 2 25000 | gzip -n >"$work/third.fa.gz"
lambda=$source_dir/examples/example.fa
length=50

cat >"$work/config.yaml" <<YAML
fragment_length: $length
gcwindow: $gcwindow
outdir: out
name: three genomes
threads: 2
genomes:
  lambda: $lambda
  second: $work/second.fa
  third: $work/third.fa.gz
YAML

run_workflow() {
  snakemake -s "$source_dir/workflow/Snakefile" --directory "$work" \
    --cores 2 --quiet "$@" >"$work/snakemake.log" 2>&1
}

run_workflow --configfile "$work/config.yaml" ||
  { cat "$work/snakemake.log" >&2; fail "the workflow failed"; }

"$gcwindow" --plot "$work/one.svg" --theoretical-gc "$work/one.txt" \
  --name "three genomes" "$length" "$lambda" "$work/second.fa" \
  "$work/third.fa.gz" >"$work/one.tsv" 2>/dev/null
for genome in lambda second third; do
  [ -s "$work/out/genomes/$genome.tsv" ] || fail "no report for the genome $genome"
done
cmp -s "$work/one.tsv" "$work/out/merged.tsv" ||
  fail "the merged report differs from one run over the three genomes"
cmp -s "$work/one.svg" "$work/out/merged.svg" ||
  fail "the merged chart differs from that of one run over the three genomes"
cmp -s "$work/one.txt" "$work/out/merged_fastqc_theoretical_gc.txt" ||
  fail "the merged curve differs from that of one run over the three genomes"
# The fixtures have fragments of several GC fractions.
[ "$(awk 'NR > 1 && $2 > 0' "$work/one.tsv" | wc -l)" -gt 10 ] ||
  fail "the genomes have too few fragments to show anything"

# The same genomes from a sample sheet.
printf 'name\tpath\nlambda\t%s\nsecond\t%s\nthird\t%s\n' "$lambda" \
  "$work/second.fa" "$work/third.fa.gz" >"$work/genomes.tsv"
run_workflow --config "fragment_length=$length" "gcwindow=$gcwindow" \
  "outdir=sheet" "name=three genomes" "samples=$work/genomes.tsv" ||
  { cat "$work/snakemake.log" >&2; fail "the workflow failed on a sample sheet"; }
cmp -s "$work/one.tsv" "$work/sheet/merged.tsv" ||
  fail "the sample sheet's merged report differs from one run over the three genomes"

# A damaged genome fails its job (gcwindow --strict) and nothing is merged.
gzip -n -c "$work/second.fa" | head -c 20000 >"$work/damaged.fa.gz"
if run_workflow --config "fragment_length=$length" "gcwindow=$gcwindow" \
  "outdir=damaged" "genomes={'lambda': '$lambda', 'damaged': '$work/damaged.fa.gz'}"; then
  fail "the workflow succeeded on a damaged genome"
fi
[ ! -e "$work/damaged/merged.tsv" ] || fail "a damaged genome was merged"
grep -qF "Could not read $work/damaged.fa.gz: truncated gzip data" \
  "$work/damaged/logs/damaged.log" || fail "the damaged genome's log does not say why"
echo "workflow test: passed"
