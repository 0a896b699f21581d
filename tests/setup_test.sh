#!/usr/bin/env bash
# Checks scripts/setup.sh against stand-ins for dpkg-query, apt-get, sudo and
# id, so that no package is installed: which packages it installs, how (as
# root, through sudo), what it says when it can't, and that the README's
# install line lists what `make test` needs.
#
#   tests/setup_test.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
setup=$here/../scripts/setup.sh
readme=$here/../README.md
work=$(mktemp -d /tmp/gcwindow-setup-XXXXXX)
trap 'rm -rf "$work"' EXIT
bash=$(command -v bash)
failures=0

# Stand-ins. Each logs its command line to $work/log; dpkg-query -W -f FORMAT
# says "installed NAME amd64" for the packages in $INSTALLED, "installed NAME
# arm64" for those in $FOREIGN (installed for another architecture only)
# and, like the real one, fails for the others; dpkg --print-architecture
# says amd64; id -u prints $FAKE_UID; apt-get exits with $APT_STATUS.
mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<EOF
#!$bash
shift 2
status=0
for package in "\$@"; do
  if [[ " \$INSTALLED " == *" \$package "* ]]; then
    echo "installed \$package amd64"
  elif [[ " \$FOREIGN " == *" \$package "* ]]; then
    echo "installed \$package arm64"
  else
    echo "dpkg-query: no packages found matching \$package" >&2
    status=1
  fi
done
exit \$status
EOF
cat >"$work/bin/dpkg" <<EOF
#!$bash
echo amd64
EOF
cat >"$work/bin/apt-get" <<EOF
#!$bash
echo "apt-get \$*" >>"$work/log"
exit \${APT_STATUS:-0}
EOF
cat >"$work/bin/sudo" <<EOF
#!$bash
echo "sudo \$1" >>"$work/log"
exec "\$@"
EOF
cat >"$work/bin/id" <<EOF
#!$bash
echo "\$FAKE_UID"
EOF
chmod +x "$work/bin"/*

all_test=$("$bash" "$setup" --list test | tr '\n' ' ')
all_test=${all_test% }

# check NAME STATUS STDERR LOG [ENV...] runs setup.sh test with PATH holding
# only the tools named in $TOOLS (stand-ins where there is one), and compares its status, its stderr and
# the stand-ins' log.
check() {
  local name=$1 want_status=$2 want_err=$3 want_log=$4
  shift 4
  rm -rf "$work/path" "$work/log"
  mkdir "$work/path"
  local tool
  for tool in $TOOLS; do
    if [ -e "$work/bin/$tool" ]; then
      ln -s "$work/bin/$tool" "$work/path/$tool"
    else
      ln -s "$(command -v "$tool")" "$work/path/$tool"
    fi
  done
  touch "$work/log"
  local status=0
  env -i PATH="$work/path" "$@" "$bash" "$setup" test >"$work/out" 2>"$work/err" ||
    status=$?
  local err log out
  err=$(cat "$work/err")
  log=$(cat "$work/log")
  out=$(cat "$work/out")
  if [ "$status" != "$want_status" ] || [ "$err" != "$want_err" ] ||
     [ "$log" != "$want_log" ] || [ -n "$out" ]; then
    echo "FAILED: $name"
    echo "  status $status, wanted $want_status"
    echo "  stderr: $err"
    echo "  wanted: $want_err"
    echo "  log:    $log"
    echo "  wanted: $want_log"
    echo "  stdout: $out"
    failures=$((failures + 1))
  else
    echo "passed: $name"
  fi
}

install_line="apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends libisal-dev tabix"
update_line="apt-get -o DPkg::Lock::Timeout=300 update -q"
missing_two=${all_test/libisal-dev /}
missing_two=${missing_two/tabix /}

TOOLS="dpkg-query dpkg apt-get id sudo awk tr"
check "Nothing is installed when everything is there" 0 "" "" \
  INSTALLED="$all_test" FAKE_UID=0
check "As root, only the missing packages are installed" 0 \
  "setup: installing libisal-dev tabix" "$update_line
$install_line" INSTALLED="$missing_two" FAKE_UID=0
check "Another user installs through sudo" 0 \
  "setup: installing libisal-dev tabix" "sudo apt-get
$update_line
sudo apt-get
$install_line" INSTALLED="$missing_two" FAKE_UID=1000
check "A failed install gives the command and fails" 1 \
  "setup: installing libisal-dev tabix
setup: could not install libisal-dev tabix; install them with: apt-get install -y --no-install-recommends libisal-dev tabix" \
  "$update_line" INSTALLED="$missing_two" FAKE_UID=0 APT_STATUS=100
check "A library installed for another architecture only is missing" 0 \
  "setup: installing libisal-dev tabix" "$update_line
$install_line" INSTALLED="$missing_two" FOREIGN="libisal-dev" FAKE_UID=0
TOOLS="dpkg-query dpkg apt-get id awk tr"
check "Without root or sudo, the command to run as root" 1 \
  "setup: these packages are missing: libisal-dev tabix; install them as root with: apt-get install -y --no-install-recommends libisal-dev tabix" \
  "" INSTALLED="$missing_two" FAKE_UID=1000
TOOLS="apt-get id awk tr"
check "Without dpkg, a note and nothing else" 0 \
  "setup: not a Debian or Ubuntu system: make sure these are installed: $all_test" \
  "" FAKE_UID=0

if grep -qxF "sudo apt-get install -y $all_test" "$readme"; then
  echo "passed: The README's install line lists what make test needs"
else
  echo "FAILED: README.md has no line 'sudo apt-get install -y $all_test'"
  failures=$((failures + 1))
fi

[ "$failures" = 0 ] || { echo "setup test: $failures failed"; exit 1; }
echo "setup test: passed"
