# The shared start of the bench scripts; sourced, not run. Sets
#   build     the build folder (the script's first argument, default build)
#   here      this folder
#   bases     sequence characters of each genome (GENOME_BASES, default 1e9)
#   data      where genomes are made and kept (BUILD_DIR/bench-data)
#   gcwindow  the binary under test
# and gives make_genome, compressed_copies, twobit_copy, time_rounds (read
# back by rounds.py) and need_tools.
build=${1:-build}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# Where the scripts' Python finds rounds.py, the reading of time_rounds.
export GCWINDOW_BENCH_DIR=$here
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

# compressed_copies FILE makes FILE.gz (gzip) and FILE.bgz (bgzip), each
# remade whenever FILE is newer.
compressed_copies() {
  local file=$1
  if [ ! -s "$file.gz" ] || [ "$file" -nt "$file.gz" ]; then
    echo "making $file.gz" >&2
    gzip -c "$file" >"$file.gz.tmp" && mv "$file.gz.tmp" "$file.gz"
  fi
  if [ ! -s "$file.bgz" ] || [ "$file" -nt "$file.bgz" ]; then
    echo "making $file.bgz" >&2
    bgzip -c -@ 2 "$file" >"$file.bgz.tmp" && mv "$file.bgz.tmp" "$file.bgz"
  fi
}

# twobit_copy FASTA TWOBIT makes the 2bit copy TWOBIT of FASTA with
# fa_to_2bit.py, remade when FASTA is newer or the converter changes
# (TWOBIT.args keeps the converter's checksum).
twobit_copy() {
  local fasta=$1 twobit=$2 key
  key=$(sha256sum "$here/fa_to_2bit.py" | cut -c1-16)
  if [ ! -s "$twobit" ] || [ "$fasta" -nt "$twobit" ] ||
    [ "$(cat "$twobit.args" 2>/dev/null)" != "$key" ]; then
    echo "making $twobit" >&2
    python3 "$here/fa_to_2bit.py" "$fasta" "$twobit.tmp"
    mv "$twobit.tmp" "$twobit"
    echo "$key" >"$twobit.args"
  fi
}

# time_rounds FOLDER RUNS COMMAND... runs every command once to warm the
# page cache, then RUNS rounds of every command once each (so that a slow
# spell of the machine falls on all of them), pinned as ${pin[@]} says;
# round N's times go to FOLDER/N.json (hyperfine's JSON).
time_rounds() {
  local folder=$1 rounds=$2 round
  shift 2
  "${pin[@]}" hyperfine --runs 1 --style none "$@" >/dev/null 2>&1
  for round in $(seq "$rounds"); do
    "${pin[@]}" hyperfine --runs 1 --style none --export-json "$folder/$round.json" \
      "$@" >/dev/null 2>&1
  done
}
