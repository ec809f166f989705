#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The cipher rows of the comparison: throughput of our AES-256-CTR and
# AES-256-GCM encryption over 16 KiB buffers (bench/cipher_bench, in the
# form the CPU picks) against `openssl speed -evp` on the same size,
# measured in one run, ours and theirs alternately RUNS times; medians,
# ratios (their throughput over ours, so above 1 is slower) and the limit
# each ratio must stay under.
#
#   bench/cipher_compare.sh [BIN_DIR] [RUNS]
#
# BIN_DIR holds cipher_bench (default build/bench/bin); RUNS defaults to 3.
# The exit status is 1 when a target is not met.
set -euo pipefail

bin=${1:-build/bench/bin}
runs=${2:-3}
[[ -x $bin/cipher_bench ]] || { echo "missing $bin/cipher_bench (build with CORVANE_BENCH=ON)" >&2; exit 2; }
if ! command -v openssl > /dev/null; then
  echo "ciphers: skipped: openssl is not installed"
  exit 0
fi

source "$(dirname "$0")/lib.sh"

declare -A ours theirs
for ((i = 0; i < runs; i++)); do
  for mode in ctr gcm; do
    # Ours: bytes per second from the benchmark's CSV line.
    filter=$([[ $mode == ctr ]] && echo Ctr || echo Gcm)
    while IFS=, read -r name _ _ _ _ rate _; do
      [[ $name == *"/16384/0\"" ]] && ours[$mode]+="$rate "
    done < <("$bin/cipher_bench" --benchmark_filter="^BM_Aes256$filter/16384/0\$" \
      --benchmark_min_time=1 --benchmark_format=csv 2> /dev/null | tail -n +2)
    # openssl's machine-readable line: +F:index:name:bytes/s for the one size.
    while IFS=: read -r tag _ _ rate; do
      [[ $tag == +F ]] && theirs[$mode]+="$rate "
    done < <(openssl speed -seconds 1 -bytes 16384 -mr -evp "aes-256-$mode" 2> /dev/null)
  done
done

printf '%-14s %10s %10s %6s %6s %-7s %s\n' row ours theirs ratio limit verdict reference
failed=0
show() {
  local key=$1 label=$2 reference=$3 limit=1.50 a b ratio
  a=$(printf '%s\n' ${ours[$key]:-} | median)
  b=$(printf '%s\n' ${theirs[$key]:-} | median)
  if [[ -z $a || -z $b ]]; then
    printf '%-14s error: no measurement\n' "$label"
    failed=1
    return
  fi
  ratio=$(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.2f", b / a}')
  ratio_row 14 "$label" "$(awk -v t="$a" 'BEGIN {printf "%.2fGB/s", t / 1e9}')" \
    "$(awk -v t="$b" 'BEGIN {printf "%.2fGB/s", t / 1e9}')" "$ratio" "$limit" "$reference"
}
show ctr aes-256-ctr "openssl speed -evp aes-256-ctr -bytes 16384"
show gcm aes-256-gcm "openssl speed -evp aes-256-gcm -bytes 16384"
exit $failed
