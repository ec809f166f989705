#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# treeform's rows of the comparison: each conversion target on two 64 MiB
# corpora, key pairs with long binary atoms and dense key-like data with
# short ones, generated deterministically in each input syntax, run alternately
# with the per-byte stdio copy of the same input, with medians and ratios,
# and the peak resident set.
#
#   bench/treeform_compare.sh [BIN_DIR] [RUNS]
#
# BIN_DIR holds treeform, treeform_corpus and copy_bytes (default
# build/bench/bin, from `cmake --preset bench` or -DCORVANE_BENCH=ON); RUNS
# defaults to 7. Output goes to /dev/null; inputs are read from the page cache.
# The exit status is 1 when a target is not met.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

bin=${1:-build/bench/bin}
runs=${2:-7}
for tool in treeform treeform_corpus copy_bytes; do
  [[ -x $bin/$tool ]] || { echo "missing $bin/$tool (build with CORVANE_BENCH=ON)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
treeform_corpora "$work" "$bin"

mib_per_s() { awk -v bytes="$1" -v us="$2" 'BEGIN {printf "%.1f", bytes / 1048576 / (us / 1e6)}'; }

printf 'treeform, 64 MiB corpora, median of %s runs, MiB/s of input; reference: the same input\n' "$runs"
printf 'copied a byte at a time with getc_unlocked/putc_unlocked (bench/copy_bytes)\n\n'
printf '%-30s %10s %8s %10s %12s  %s\n' conversion ours target copy ours/copy ""

missed=0
row() {
  local name=$1 input=$work/corpus.$2 target=$3
  shift 3
  local ours=() theirs=() i
  for ((i = 0; i < runs; i++)); do
    ours+=("$(wall_us "$input" "$bin/treeform" "$@")")
    theirs+=("$(wall_us "$input" "$bin/copy_bytes")")
  done
  local ours_us theirs_us bytes rate verdict=""
  ours_us=$(printf '%s\n' "${ours[@]}" | median)
  theirs_us=$(printf '%s\n' "${theirs[@]}" | median)
  bytes=$(stat -c %s "$input")
  rate=$(mib_per_s "$bytes" "$ours_us")
  if [[ $target != - ]]; then
    verdict=$(awk -v r="$rate" -v t="$target" 'BEGIN {print (r >= t) ? "met" : "NOT MET"}')
    [[ $verdict == met ]] || missed=1
  fi
  printf '%-30s %10s %8s %10s %12s  %s\n' "$name" "$rate" "$target" \
    "$(mib_per_s "$bytes" "$theirs_us")" \
    "$(awk -v a="$ours_us" -v b="$theirs_us" 'BEGIN {printf "%.2f", a / b}')" "$verdict"
}

# 1.2 GiB/s is 1228.8 MiB/s.
for corpus in "" dense.; do
  row "${corpus}canonical -> canonical" ${corpus}canonical 1228.8 -s canonical
  row "${corpus}canonical -> advanced" ${corpus}canonical 500 -s advanced
  row "${corpus}advanced -> canonical" ${corpus}advanced 600 -s canonical
  row "${corpus}canonical -> transport" ${corpus}canonical 450 -s transport
  row "${corpus}transport -> canonical" ${corpus}transport - -s canonical
done

# Peak resident set over every conversion; the corpora's longest atom is 512
# bytes, so the bound is 8 MiB and half a KiB.
if [[ -x /usr/bin/time ]]; then
  peak=0
  for args in "canonical -s canonical" "canonical -s advanced" "advanced -s canonical" \
    "canonical -s transport" "transport -s canonical" "dense.canonical -s canonical" \
    "dense.canonical -s advanced" "dense.advanced -s canonical" "dense.canonical -s transport" \
    "dense.transport -s canonical"; do
    set -- $args
    input=$work/corpus.$1
    shift
    kib=$({ /usr/bin/time -f %M "$bin/treeform" "$@" < "$input" > /dev/null; } 2>&1)
    ((kib > peak)) && peak=$kib
  done
  awk -v k="$peak" 'BEGIN {printf "\npeak resident set %.1f MiB (bound: 8 MiB plus the longest atom): %s\n",
    k / 1024, (k * 1024 < 8 * 1048576 + 512) ? "met" : "NOT MET"}'
  ((peak * 1024 < 8 * 1048576 + 512)) || missed=1
else
  printf '\npeak resident set: skipped, /usr/bin/time is not installed\n'
fi

exit $missed
