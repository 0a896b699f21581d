#!/usr/bin/env bash
# Installs the Debian or Ubuntu packages that a make target needs and that
# are not installed yet; the Makefile runs it before each build.
#
#   scripts/setup.sh TARGET...         (run, python, test, asan, tsan, fuzz,
#                                       cross-arm, bench, bench-gz, bench-merge,
#                                       bench-breakdowns, bench-2bit,
#                                       bench-threads, bench-bias,
#                                       bench-python, format)
#   scripts/setup.sh --list TARGET...  prints the packages, one a line
#
# When every package is there it installs nothing and says nothing. Else it
# runs `apt-get update` and `apt-get install` for the missing ones, as root or
# through sudo; when neither can, it prints the command to run and exits 1.
# On a system without dpkg it says so in one line and leaves the check to
# CMake, which names what it can't find. `make ... SETUP=true` skips it.
set -euo pipefail

# The packages of each target; "@name" takes in those of target `name`. A new
# make target adds its row here and calls this script with its name.
declare -A PACKAGES=(
  [run]="cmake make g++ libisal-dev libhts-dev"
  [python]="@run pybind11-dev python3-dev python3-numpy"
  [test]="@run libgtest-dev libxml2-utils gzip pigz isal tabix xz-utils zstd bzip2 snakemake fastqc multiqc python3-lzstring bedtools seqkit python3 python3-py2bit slurm-wlm munge chromium samtools python3-pysam python3-numpy python3-deeptools @python python3-pytest python3-pandas python3-matplotlib"
  [asan]="@test"
  [tsan]="@test"
  [fuzz]="@test clang libclang-rt-14-dev"
  [cross-arm]="cmake make g++-aarch64-linux-gnu qemu-user googletest"
  [bench]="@test libbenchmark-dev hyperfine python3"
  [bench-gz]="@run isal pigz tabix gzip hyperfine python3"
  [bench-merge]="@run hyperfine time"
  [bench-breakdowns]="@run hyperfine python3 bedtools"
  [bench-2bit]="@run hyperfine python3"
  [bench-threads]="@bench-gz time"
  [bench-python]="@python hyperfine"
  [bench-bias]="@run libbenchmark-dev art-nextgen-simulation-tools bwa samtools picard-tools python3-deeptools hyperfine time python3"
  [format]="clang-format"
)

fail() {
  echo "setup: $*" >&2
  exit 1
}

# Adds the packages of target $1 to the array `wanted`, once each.
declare -a wanted=()
collect() {
  local target=$1 item
  [ -n "${PACKAGES[$target]+set}" ] ||
    fail "no target '$target' (the targets are: ${!PACKAGES[*]})"
  for item in ${PACKAGES[$target]}; do
    if [ "${item#@}" != "$item" ]; then
      collect "${item#@}"
    elif [[ " ${wanted[*]} " != *" $item "* ]]; then
      wanted+=("$item")
    fi
  done
}

list=false
if [ "${1:-}" = --list ]; then
  list=true
  shift
fi
[ $# -gt 0 ] || fail "usage: scripts/setup.sh [--list] TARGET..."
for target in "$@"; do collect "$target"; done
if $list; then
  printf '%s\n' "${wanted[@]}"
  exit 0
fi

if ! command -v dpkg-query >/dev/null; then
  echo "setup: not a Debian or Ubuntu system: make sure these are installed: ${wanted[*]}" >&2
  exit 0
fi

# One query for all: a package dpkg has never heard of is left out of its
# answer (and makes it fail), and missing all the same. Only this machine's
# own architecture counts (or "all"): a library installed for another one,
# say for cross-building, is not the one the build links.
native=$(dpkg --print-architecture 2>/dev/null || true)
installed=" $( (dpkg-query -W -f='${db:Status-Status} ${Package} ${Architecture}\n' \
  "${wanted[@]}" 2>/dev/null || true) |
  awk -v native="$native" '$1 == "installed" && ($3 == native || $3 == "all") { print $2 }' |
  tr '\n' ' ')"
missing=()
for package in "${wanted[@]}"; do
  [[ "$installed" == *" $package "* ]] || missing+=("$package")
done
[ ${#missing[@]} -gt 0 ] || exit 0

command="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" = 0 ]; then
  sudo=()
elif command -v sudo >/dev/null; then
  sudo=(sudo)
else
  fail "these packages are missing: ${missing[*]}; install them as root with: $command"
fi
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# Waits for another apt or dpkg run to finish rather than failing at once.
lock=(-o DPkg::Lock::Timeout=300)
"${sudo[@]}" apt-get "${lock[@]}" update -q >&2 &&
  "${sudo[@]}" apt-get "${lock[@]}" install -y -q --no-install-recommends \
    "${missing[@]}" >&2 ||
  fail "could not install ${missing[*]}; install them with: ${sudo[*]}${sudo[*]:+ }$command"
