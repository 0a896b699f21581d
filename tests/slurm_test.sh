#!/usr/bin/env bash
# Runs the Snakemake workflow of workflow/ on a real SLURM cluster of one
# node, through the shipped profile (workflow/profiles/slurm), and checks
# that its merged report is that of one gcwindow run over the same three
# genomes.
#
# The cluster lives in a temporary folder: munged with a key of its own,
# slurmctld and slurmd on localhost, on ports the kernel says are free,
# without cgroups (proctrack/linuxproc, task/none) or accounting
# (accounting_storage/none, so no slurmdbd), its one node declared with four
# CPUs whatever the machine has, so that the three genomes' jobs (mostly
# Snakemake starting up) run at once. Every daemon started here is
# stopped by its process id when the test ends, failed or not. Snakemake runs
# with $USER unset, as in a batch shell.
#
# Where the cluster can't be had (not root, slurm-wlm or munge missing and
# not installable, a daemon that won't start or a port taken meanwhile) it
# says so and exits 77, which CTest reports as skipped.
#
#   tests/slurm_test.sh GCWINDOW SOURCE_DIR
set -euo pipefail

gcwindow=$(realpath "$1")
source_dir=$2
SKIPPED=77

fail() {
  echo "slurm test: FAILED: $*" >&2
  exit 1
}
skip() {
  echo "slurm test: skipped: $*" >&2
  exit $SKIPPED
}

[ "$(id -u)" = 0 ] || skip "starting munged, slurmctld and slurmd needs root"
command -v snakemake >/dev/null || fail "snakemake is not installed (Debian package snakemake)"
have_cluster_tools() {
  local tool
  for tool in munged slurmctld slurmd srun sbatch sinfo; do
    command -v "$tool" >/dev/null || return 1
  done
}
if ! have_cluster_tools; then
  "$source_dir/scripts/setup.sh" test >&2 ||
    skip "slurm-wlm and munge are missing and could not be installed"
  have_cluster_tools || skip "slurm-wlm and munge are missing"
fi

work=$(mktemp -d /tmp/gcwindow-slurm-XXXXXX)
pids=()
controller_up=false
# Cancels every job of this cluster, then stops its daemons, newest first, by
# the process ids recorded when they started.
stop_cluster() {
  local pid i
  if $controller_up; then
    timeout 10 scancel --quiet --user="$(id -un)" >/dev/null 2>&1 || true
    for i in $(seq 40); do
      [ -z "$(timeout 5 squeue -h -o %i 2>/dev/null)" ] && break
      sleep 0.25
    done
    controller_up=false
  fi
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[$i]}
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 40); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.25
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  pids=()
}
cleanup() {
  stop_cluster
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The last lines of each daemon's log, for a skip or a failure.
show_logs() {
  local log
  for log in "$work"/log/*; do
    [ -s "$log" ] || continue
    echo "--- $log" >&2
    tail -n 15 "$log" >&2
  done
}

# Two TCP ports nothing listens on, as the kernel hands them out.
read -r ctld_port slurmd_port < <(python3 -c '
import socket
held = [socket.socket() for _ in range(2)]
for s in held:
    s.bind(("", 0))
print(*(s.getsockname()[1] for s in held))
')
node=$(uname -n)
node=${node%%.*}

mkdir -m 700 "$work/munge"
mkdir "$work/log" "$work/state" "$work/spool" "$work/run"
head -c 1024 /dev/urandom >"$work/munge/key"
chmod 400 "$work/munge/key"
socket=$work/munge/socket
export SLURM_CONF=$work/slurm.conf
cat >"$SLURM_CONF" <<EOF
ClusterName=gcwindowtest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
MailProg=/bin/true
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
ReturnToService=2
SlurmdParameters=config_overrides
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/run/slurmctld.pid
SlurmdPidFile=$work/run/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
NodeName=$node NodeAddr=127.0.0.1 CPUs=4 RealMemory=2048 State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF

# Waits up to $1 seconds for the command after it to succeed, each try cut
# at 5 seconds; gives up at once when the daemon started last has stopped.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  while [ $SECONDS -lt $deadline ]; do
    timeout 5 "$@" >/dev/null 2>&1 && return 0
    kill -0 "${pids[-1]}" 2>/dev/null || return 1
    sleep 0.25
  done
  return 1
}

started=$(date +%s)
munged --foreground --force --socket="$socket" --key-file="$work/munge/key" \
  --pid-file="$work/run/munged.pid" --seed-file="$work/munge/seed" \
  --log-file="$work/log/munged.log" >"$work/log/munged.out" 2>&1 &
pids+=($!)
wait_for 10 sh -c "munge -S '$socket' -n | unmunge -S '$socket'" ||
  { show_logs; skip "munged did not start"; }

slurmctld -D -i >"$work/log/slurmctld.out" 2>&1 &
pids+=($!)
wait_for 20 scontrol ping ||
  { show_logs; skip "slurmctld did not answer on port $ctld_port"; }
controller_up=true
slurmd -D -N "$node" >"$work/log/slurmd.out" 2>&1 &
pids+=($!)
wait_for 30 sh -c '[ "$(sinfo -h -n "$1" -o %t)" = idle ]' sh "$node" ||
  { show_logs; skip "slurmd did not bring node $node up (port $slurmd_port)"; }
for pid in "${pids[@]}"; do
  kill -0 "$pid" 2>/dev/null || { show_logs; skip "a daemon stopped after it started"; }
done

ran_on=$(timeout 60 srun -N 1 -n 1 hostname 2>"$work/srun.err") ||
  { cat "$work/srun.err" >&2; show_logs; fail "srun hostname failed"; }
[ -n "$ran_on" ] || fail "srun hostname printed nothing"
up=$(date +%s)

# Three small genomes, one gzip-compressed, and the one run to compare with.
make_genome() {
  "$source_dir/tests/make_genome.sh" "$@"
}
make_genome 17 2 30000 >"$work/first.fa"
make_genome 18 3 20000 >"$work/second.fa"
make_genome 19 1 40000 | gzip -n >"$work/third.fa.gz"
length=40
"$gcwindow" "$length" "$work/first.fa" "$work/second.fa" "$work/third.fa.gz" \
  >"$work/one.tsv" 2>/dev/null

cat >"$work/config.yaml" <<YAML
fragment_length: $length
gcwindow: $gcwindow
outdir: out
name: three genomes
threads: 1
mem_mb: 256
runtime_minutes: 5
genomes:
  first: $work/first.fa
  second: $work/second.fa
  third: $work/third.fa.gz
YAML
(cd "$work" && env -u USER timeout 300 snakemake -s "$source_dir/workflow/Snakefile" \
  --directory "$work" --configfile "$work/config.yaml" \
  --profile "$source_dir/workflow/profiles/slurm" >"$work/snakemake.log" 2>&1) ||
  { tail -n 40 "$work/snakemake.log" >&2; show_logs; fail "the workflow failed on SLURM"; }
done_at=$(date +%s)

jobs=$(find "$work/.snakemake/slurm_logs" -name '*.log' 2>/dev/null | wc -l)
[ "$jobs" -eq 4 ] ||
  { tail -n 40 "$work/snakemake.log" >&2; fail "$jobs SLURM jobs ran, not 4 (three genomes and the merge)"; }
cmp -s "$work/one.tsv" "$work/out/merged.tsv" ||
  fail "the report merged on SLURM differs from one run over the three genomes"
[ "$(awk 'NR > 1 && $2 > 0' "$work/one.tsv" | wc -l)" -gt 10 ] ||
  fail "the genomes have too few fragments to show anything"

stop_cluster
echo "slurm test: passed (cluster up in $((up - started)) s, workflow of 4 jobs in $((done_at - up)) s, srun ran on $ran_on)"
