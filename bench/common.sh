# The shared start of the bench scripts; sourced, not run. Sets
#   build     the build folder (the script's first argument, default build)
#   here      this folder
#   bases     sequence characters of each genome (GENOME_BASES, default 1e9)
#   data      where genomes are made and kept (BUILD_DIR/bench-data)
#   gcwindow  the binary under test
# and gives make_genome and need_tools.
build=${1:-build}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bases=${GENOME_BASES:-1e9}
data=$build/bench-data
gcwindow=$build/gcwindow
mkdir -p "$data"

[ -x "$gcwindow" ] || { echo "no $gcwindow: build first (make)" >&2; exit 1; }

# make_genome NAME [make_genome.py arguments...] makes $data/NAME of $bases
# characters, once: NAME.args keeps the arguments it was made with, so a
# genome is remade only when they change.
make_genome() {
  local name=$1
  shift
  local file=$data/$name
  if [ ! -s "$file" ] || [ "$(cat "$file.args" 2>/dev/null)" != "$bases $*" ]; then
    echo "making $file ($bases bases $*)" >&2
    python3 "$here/make_genome.py" "$file" --bases "$bases" "$@"
    echo "$bases $*" >"$file.args"
  fi
}

# need_tools TOOL... stops the script when one of them is missing.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "no $tool: see bench/README.md" >&2; exit 1; }
  done
}
