#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# treeform's rows for two builds side by side: the corpora of
# bench/treeform_compare.sh, each conversion run by the old and the new
# binary in turn, with the medians and the new/old ratio of the times. On a
# shared machine the CPU time of each run (perf stat's task-clock) swings
# less than the wall time, so it is used where perf is installed.
#
#   bench/treeform_paired.sh OLD_BIN_DIR NEW_BIN_DIR [RUNS]
#
# Each BIN_DIR holds treeform (build/bench/bin of a bench build); the
# corpora come from NEW_BIN_DIR/treeform_corpus. RUNS defaults to 9.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

old=$1 new=$2 runs=${3:-9}
for bin in "$old/treeform" "$new/treeform" "$new/treeform_corpus"; do
  [[ -x $bin ]] || { echo "missing $bin (build with CORVANE_BENCH=ON)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
treeform_corpora "$work" "$new"

if command -v perf > /dev/null && perf stat -x, -e task-clock true > /dev/null 2>&1; then
  clock="CPU time (task-clock)"
  # Microseconds of CPU time of one run.
  run_us() {
    local input=$1
    shift
    perf stat -x, -e task-clock "$@" < "$input" 2>&1 > /dev/null |
      awk -F, '/task-clock/ {printf "%d\n", $1 * 1000}'
  }
else
  clock="wall time"
  run_us() { wall_us "$@"; }
fi

fastest() { sort -n | head -1; }

printf 'treeform, 64 MiB corpora, %s of %s alternating runs: medians in MiB/s of input,\n' "$clock" "$runs"
printf 'the ratio of the median times and of the fastest times\n\n'
printf '%-30s %10s %10s %8s %8s\n' conversion old new new/old fastest
row() {
  local name=$1 input=$work/corpus.$2
  shift 2
  local a=() b=() i
  for ((i = 0; i < runs; i++)); do
    a+=("$(run_us "$input" "$old/treeform" "$@")")
    b+=("$(run_us "$input" "$new/treeform" "$@")")
  done
  local a_us b_us a_min b_min bytes
  a_us=$(printf '%s\n' "${a[@]}" | median)
  b_us=$(printf '%s\n' "${b[@]}" | median)
  a_min=$(printf '%s\n' "${a[@]}" | fastest)
  b_min=$(printf '%s\n' "${b[@]}" | fastest)
  bytes=$(stat -c %s "$input")
  awk -v n="$name" -v by="$bytes" -v a="$a_us" -v b="$b_us" -v am="$a_min" -v bm="$b_min" 'BEGIN {
    printf "%-30s %10.1f %10.1f %8.3f %8.3f\n", n, by / 1048576 / (a / 1e6), by / 1048576 / (b / 1e6),
      b / a, bm / am}'
}

for corpus in "" dense.; do
  row "${corpus}canonical -> canonical" ${corpus}canonical -s canonical
  row "${corpus}canonical -> advanced" ${corpus}canonical -s advanced
  row "${corpus}advanced -> canonical" ${corpus}advanced -s canonical
  row "${corpus}canonical -> transport" ${corpus}canonical -s transport
  row "${corpus}transport -> canonical" ${corpus}transport -s canonical
done
