#!/usr/bin/env bash
# Checks the --theoretical-gc curve with its real clients: FastQC reads a few
# thousand reads simulated from the bundled genome, and MultiQC draws gcwindow's
# curve beside their GC curve, found both ways MultiQC offers: named by the
# fastqc_config setting, and by its file name in the folder MultiQC reads.
#
#   tests/multiqc/multiqc_test.sh GCWINDOW SOURCE_DIR
set -euo pipefail

gcwindow=$1
source_dir=$2
here=$source_dir/tests/multiqc
# MultiQC's own interpreter, which has python3-lzstring.
python=${PYTHON:-/usr/bin/python3}
work=$(mktemp -d /tmp/gcwindow-multiqc-XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "multiqc test: $*" >&2
  exit 1
}

for tool in fastqc multiqc; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (Debian package $tool)"
done

read_length=100
"$python" "$here/simulate_reads.py" "$source_dir/examples/example.fa" 4000 \
  "$read_length" 13 >"$work/lambda_reads.fq"
mkdir "$work/fastqc" "$work/config" "$work/folder"
fastqc --quiet --outdir "$work/fastqc" "$work/lambda_reads.fq" >"$work/fastqc.log" 2>&1 ||
  { cat "$work/fastqc.log" >&2; fail "fastqc failed"; }

name="lambda phage"
"$gcwindow" --theoretical-gc "$work/lambda-curve.txt" --name "$name" \
  "$read_length" "$source_dir/examples/example.fa" >/dev/null 2>&1

run_multiqc() {
  multiqc --quiet --force --no-ansi "$@" >>"$work/multiqc.log" 2>&1 ||
    { cat "$work/multiqc.log" >&2; fail "multiqc failed"; }
}

# The curve named in MultiQC's config.
cat >"$work/multiqc_config.yaml" <<YAML
fastqc_config:
  fastqc_theoretical_gc: $work/lambda-curve.txt
YAML
run_multiqc --config "$work/multiqc_config.yaml" --outdir "$work/config" "$work/fastqc"
"$python" "$here/check_report.py" "$work/config/multiqc_report.html" \
  "$work/lambda-curve.txt" "$name"

# The curve found by its name beside the FastQC results.
cp "$work/fastqc/"* "$work/folder/"
cp "$work/lambda-curve.txt" "$work/folder/lambda_fastqc_theoretical_gc.txt"
run_multiqc --outdir "$work/folder/report" "$work/folder"
"$python" "$here/check_report.py" "$work/folder/report/multiqc_report.html" \
  "$work/lambda-curve.txt" "$name"
echo "multiqc test: passed"
