#!/usr/bin/env bash
# The curve rows of the comparison: time per operation of our Ed25519
# public-key derivation, X25519 and P-256 d*G (bench/curve_bench) against
# openssl speed's Ed25519 signing, X25519 and P-256 ECDH operations,
# measured in one run, ours and theirs alternately RUNS times; medians,
# ratios and the limit each ratio must stay under.
#
#   bench/curve_compare.sh [BIN_DIR] [RUNS]
#
# BIN_DIR holds curve_bench (default build/bench/bin); RUNS defaults to 3.
# The exit status is 1 when a target is not met.
set -euo pipefail

bin=${1:-build/bench/bin}
runs=${2:-3}
[[ -x $bin/curve_bench ]] || { echo "missing $bin/curve_bench (build with CORVANE_BENCH=ON)" >&2; exit 2; }
if ! command -v openssl > /dev/null; then
  echo "curves: skipped: openssl is not installed"
  exit 0
fi

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

declare -A ours theirs
for ((i = 0; i < runs; i++)); do
  # Our operations, nanoseconds per operation.
  while IFS=, read -r name _ real _ unit _; do
    name=${name//\"/}
    case $unit in us) real=$(awk -v t="$real" 'BEGIN {print t * 1000}') ;; ms) real=$(awk -v t="$real" 'BEGIN {print t * 1e6}') ;; esac
    case $name in
      BM_Ed25519PublicFromSeed) ours[ed25519]+="$real " ;;
      BM_X25519) ours[x25519]+="$real " ;;
      BM_EccPublicFromPrivate/0) ours[p256]+="$real " ;;
    esac
  done < <("$bin/curve_bench" --benchmark_filter='^BM_(Ed25519PublicFromSeed|X25519|EccPublicFromPrivate/0)$' \
    --benchmark_min_time=2 --benchmark_format=csv 2> /dev/null | tail -n +2)
  # openssl's machine-readable lines: +F5:index:bits:ops/s:s/op for ECDH,
  # +F6:index:bits:name:sign/s:verify/s for EdDSA.
  while IFS=: read -r tag _ bits a b _; do
    case "$tag:$bits" in
      +F6:253) theirs[ed25519]+="$(awk -v r="$b" 'BEGIN {print 1e9 / r}') " ;;
      +F5:253) theirs[x25519]+="$(awk -v r="$a" 'BEGIN {print 1e9 / r}') " ;;
      +F5:256) theirs[p256]+="$(awk -v r="$a" 'BEGIN {print 1e9 / r}') " ;;
    esac
  done < <(openssl speed -seconds 2 -mr ed25519 ecdhx25519 ecdhp256 2> /dev/null)
done

printf '%-16s %9s %9s %6s %6s %-7s %s\n' row ours theirs ratio limit verdict reference
failed=0
show() {
  local key=$1 label=$2 reference=$3 limit=3.00 a b ratio verdict
  a=$(printf '%s\n' ${ours[$key]} | median)
  b=$(printf '%s\n' ${theirs[$key]} | median)
  if [[ -z $a || -z $b ]]; then
    printf '%-16s error: no measurement\n' "$label"
    failed=1
    return
  fi
  ratio=$(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.2f", a / b}')
  verdict=$(awk -v r="$ratio" -v l="$limit" 'BEGIN {print (r <= l) ? "ok" : "MISSED"}')
  printf '%-16s %7.1fus %7.1fus %6s %6s %-7s %s\n' "$label" "$(awk -v t="$a" 'BEGIN {print t / 1000}')" \
    "$(awk -v t="$b" 'BEGIN {print t / 1000}')" "$ratio" "$limit" "$verdict" "$reference"
  [[ $verdict == ok ]] || failed=1
}
show ed25519 ed25519-public "openssl speed ed25519 (sign)"
show x25519 x25519 "openssl speed ecdhx25519"
show p256 p256-d*G "openssl speed ecdhp256"
exit $failed
