#!/usr/bin/env bash
# Checks that the README's options table is the one gcwindow_docs writes from
# the option table (the same rows --help and the man page come from), so that
# the README can't drift from the tool. With --update it writes that table
# into the README instead.
#
#   tests/docs_test.sh GCWINDOW_DOCS SOURCE_DIR [--update]
set -euo pipefail

docs=$1
source_dir=$2
update=${3:-}
readme=$source_dir/README.md
begin='<!-- options: written by gcwindow_docs markdown -->'
end='<!-- end of options -->'
work=$(mktemp -d /tmp/gcwindow-docs-XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "docs test: $*" >&2
  exit 1
}

"$docs" markdown >"$work/table.md" || fail "$docs markdown failed"
[ -s "$work/table.md" ] || fail "$docs markdown wrote nothing"

# The markers, each on a line of its own, once each, the beginning first.
begins=$(grep -cxF -- "$begin" "$readme" || true)
ends=$(grep -cxF -- "$end" "$readme" || true)
[ "$begins" = 1 ] && [ "$ends" = 1 ] ||
  fail "README.md must hold the line '$begin' once and the line '$end' once" \
    "(it holds them $begins and $ends times)"
first=$(grep -nxF -- "$begin" "$readme" | cut -d: -f1)
last=$(grep -nxF -- "$end" "$readme" | cut -d: -f1)
[ "$first" -lt "$last" ] || fail "README.md has '$end' before '$begin'"

if [ "$update" = --update ]; then
  { head -n "$first" "$readme"; cat "$work/table.md"; tail -n "+$last" "$readme"; } \
    >"$work/README.md"
  cat "$work/README.md" >"$readme"
  echo "docs test: wrote the options table into $readme"
  exit 0
fi

sed -n "$((first + 1)),$((last - 1))p" "$readme" >"$work/readme-table.md"
if ! cmp -s "$work/table.md" "$work/readme-table.md"; then
  diff -u --label "README.md's options table" --label "$docs markdown" \
    "$work/readme-table.md" "$work/table.md" >&2 || true
  fail "README.md's options table differs from the option table's (cli/Options.cpp);" \
    "refresh it with: $0 $docs $source_dir --update"
fi
echo "docs test: README.md's options table is the option table's"
