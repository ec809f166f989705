#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The curve rows of the comparison, ours and theirs measured alternately
# RUNS times in one run; medians, ratios and the limit each ratio must stay
# under.
#
#   bench/curve_compare.sh [BIN_DIR] [RUNS]
#
# - Per operation (bench/curve_bench against openssl speed): our Ed25519
#   public-key derivation against Ed25519 signing, X25519 against X25519
#   ECDH, and our fixed-base d*G on each curve against ECDSA signing on it,
#   which is a fixed-base multiplication too; secp256k1, which openssl
#   speed does not offer, against our own P-256.
# - Per process: keyport converting one private key against openssl pkey
#   reading and writing the same file, CPU time (user and system) of
#   PROCESSES runs each.
#
# BIN_DIR holds curve_bench and keyport (default build/bench/bin); RUNS
# defaults to 3. The exit status is 1 when a target is not met.
set -euo pipefail

bin=${1:-build/bench/bin}
runs=${2:-3}
processes=40
keys=$(cd "$(dirname "$0")/../tests/data/keys/curves" && pwd)
for program in curve_bench keyport; do
  [[ -x $bin/$program ]] || { echo "missing $bin/$program (build with CORVANE_BENCH=ON)" >&2; exit 2; }
done
if ! command -v openssl > /dev/null; then
  echo "curves: skipped: openssl is not installed"
  exit 0
fi

source "$(dirname "$0")/lib.sh"
per_op() { awk -v r="$1" 'BEGIN {print 1e9 / r}'; }

# Nanoseconds of CPU per process for `processes` runs of the command.
process_time() {
  local TIMEFORMAT='%3U %3S' times
  times=$( { time (for ((j = 0; j < processes; j++)); do "$@" > /dev/null; done) ; } 2>&1)
  awk -v t="$times" -v n="$processes" 'BEGIN {split(t, a, " "); print (a[1] + a[2]) * 1e9 / n}'
}

declare -A ours theirs
process_keys=(p256:ec-p256-sec1.pem p384:ec-p384-sec1.pem p521:ec-p521-sec1.pem
              ed25519:ed25519-py-pkcs8.pem)
for ((i = 0; i < runs; i++)); do
  # Our operations, nanoseconds per operation.
  while IFS=, read -r name _ real _ unit _; do
    name=${name//\"/}
    case $unit in us) real=$(awk -v t="$real" 'BEGIN {print t * 1000}') ;; ms) real=$(awk -v t="$real" 'BEGIN {print t * 1e6}') ;; esac
    case $name in
      BM_Ed25519PublicFromSeed) ours[ed25519]+="$real " ;;
      BM_X25519) ours[x25519]+="$real " ;;
      BM_EccPublicFromPrivate/0) ours[p256]+="$real " ;;
      BM_EccPublicFromPrivate/1) ours[p384]+="$real " ;;
      BM_EccPublicFromPrivate/2) ours[p521]+="$real " ;;
      BM_EccPublicFromPrivate/3) ours[k256]+="$real " ;;
    esac
  done < <("$bin/curve_bench" --benchmark_filter='^BM_(Ed25519PublicFromSeed|X25519|EccPublicFromPrivate/.)$' \
    --benchmark_min_time=2 --benchmark_format=csv 2> /dev/null | tail -n +2)
  # openssl's machine-readable lines: +F4:index:bits:sign/s:verify/s for
  # ECDSA, +F5:index:bits:ops/s:s/op for ECDH, +F6:index:bits:name:sign/s:
  # verify/s for EdDSA.
  while IFS=: read -r tag _ bits a b _; do
    case "$tag:$bits" in
      +F6:253) theirs[ed25519]+="$(per_op "$b") " ;;
      +F5:253) theirs[x25519]+="$(per_op "$a") " ;;
      +F4:256) theirs[p256]+="$(per_op "$a") " ;;
      +F4:384) theirs[p384]+="$(per_op "$a") " ;;
      +F4:521) theirs[p521]+="$(per_op "$a") " ;;
    esac
  done < <(openssl speed -seconds 2 -mr ed25519 ecdhx25519 ecdsap256 ecdsap384 ecdsap521 2> /dev/null)
  for entry in "${process_keys[@]}"; do
    key=${entry%%:*} file=$keys/${entry#*:}
    ours[process-$key]+="$(process_time "$bin/keyport" "$file") "
    theirs[process-$key]+="$(process_time openssl pkey -in "$file") "
  done
done
# secp256k1 is set against our P-256, from the same runs.
theirs[k256]=${ours[p256]}

printf '%-20s %10s %10s %6s %6s %-7s %s\n' row ours theirs ratio limit verdict reference
failed=0
show() {
  local key=$1 label=$2 limit=$3 reference=$4 a b ratio
  a=$(printf '%s\n' ${ours[$key]} | median)
  b=$(printf '%s\n' ${theirs[$key]} | median)
  if [[ -z $a || -z $b ]]; then
    printf '%-20s error: no measurement\n' "$label"
    failed=1
    return
  fi
  ratio=$(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.2f", a / b}')
  ratio_row 20 "$label" "$(awk -v t="$a" 'BEGIN {printf "%.1fus", t / 1000}')" \
    "$(awk -v t="$b" 'BEGIN {printf "%.1fus", t / 1000}')" "$ratio" "$limit" "$reference"
}
show ed25519 ed25519-public 3.00 "openssl speed ed25519 (sign)"
show x25519 x25519 3.00 "openssl speed ecdhx25519"
show p256 p256-d*G 1.50 "openssl speed ecdsap256 (sign)"
show p384 p384-d*G 1.50 "openssl speed ecdsap384 (sign)"
show p521 p521-d*G 1.50 "openssl speed ecdsap521 (sign)"
show k256 secp256k1-d*G 1.50 "our p256-d*G"
show process-p256 keyport-p256-key 1.20 "openssl pkey, one process"
show process-p384 keyport-p384-key 1.20 "openssl pkey, one process"
show process-p521 keyport-p521-key 1.20 "openssl pkey, one process"
show process-ed25519 keyport-ed25519-key 1.20 "openssl pkey, one process"
exit $failed
