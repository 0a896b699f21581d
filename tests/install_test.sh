#!/usr/bin/env bash
# Installs a build of gcwindow into a fresh prefix and checks what a user and
# another project get there: the tool, its man page, and the libraries, found
# with find_package(gcwindow) by the small project in tests/consumer.
#
#   tests/install_test.sh BUILD_DIR VERSION [CXX_FLAGS]
#
# CXX_FLAGS go to the consumer's compiler and linker (the sanitizer flags,
# when the libraries were built with them).
set -euo pipefail

build=$1
version=$2
cxxflags=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/gcwindow-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() {
  echo "install test: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }

got=$("$prefix/bin/gcwindow" --version | head -n 1)
[ "$got" = "gcwindow $version" ] ||
  fail "installed gcwindow --version says '$got', not 'gcwindow $version'"

man=$prefix/share/man/man1/gcwindow.1
[ -f "$man" ] || fail "no man page at $man"
grep -qF "gcwindow $version" "$man" || fail "the man page does not give version $version"
# Every option the help lists is described in the man page, where roff
# writes a hyphen as \-.
for option in $("$prefix/bin/gcwindow" --help | grep -oE -- '(^| )--?[a-z]+' | sort -u); do
  grep -qF -- "${option//-/\\-}" "$man" || fail "the man page does not describe $option"
done

for header in seqtools/SeqText.h seqtools/Peaks.h tables/Hashtable.h \
              survey/Survey.h report/GcHistogram.h scan/WindowScanner.h; do
  [ -f "$prefix/include/gcwindow/$header" ] || fail "no header include/gcwindow/$header"
done

cmake -S "$here/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="$cxxflags" >"$work/consumer.log" 2>&1 &&
  cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log" >&2; fail "the consumer project did not build"; }

got=$("$work/consumer/consumer")
expected="GTNNACGT 0 100 48502"
[ "$got" = "$expected" ] || fail "the consumer printed '$got', not '$expected'"

# Through gcwindow::scan the consumer gets the tool's own report.
example=$here/../examples/example.fa
"$prefix/bin/gcwindow" 50 "$example" >"$work/tool.tsv" 2>/dev/null
"$work/consumer/consumer" 50 "$example" >"$work/consumer.tsv" ||
  fail "the consumer could not survey $example"
cmp -s "$work/tool.tsv" "$work/consumer.tsv" ||
  fail "the consumer's report of $example differs from the tool's"
echo "install test: passed"
