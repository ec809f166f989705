#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times our tools against the commands people use for the same job, side by
# side in one run: each row runs ours and theirs alternately RUNS times and
# prints the medians, ours/theirs and the limit the ratio must stay under.
# A row whose reference command is not installed is skipped, and says so.
# Rows with no reference command compare against a fixed time in seconds.
#
#   bench/compare.sh [-n RUNS] [-b BINDIR] [-d DATADIR] [ROW ...]
#
# ROW picks rows by name (a shell pattern, e.g. 'digest-*'); default all.
# The row `treeform` runs bench/treeform_compare.sh, which prints treeform's
# conversions in its own table; the row `curves` runs bench/curve_compare.sh,
# the curve operations against openssl speed and one key against openssl
# pkey; the row `ciphers` runs bench/cipher_compare.sh, AES-256-CTR and -GCM
# throughput against openssl speed -evp; the rows keyport-*-pass read one
# passphrase-protected key of each container against openssl pkey and
# ssh-keygen -y.
# The inputs are made here, deterministically, and kept in DATADIR for the
# next run. The tools come from BINDIR (default build/bench/bin, made by
# `cmake --workflow --preset bench`).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
bin=build/bench/bin
data=build/bench/data
while getopts "n:b:d:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    b) bin=$OPTARG ;;
    d) data=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
patterns=("$@")
((${#patterns[@]})) || patterns=('*')
bin=$(cd "$bin" && pwd)
mkdir -p "$data"
data=$(cd "$data" && pwd)
gib=1073741824

# --- inputs -----------------------------------------------------------------

# 1 GiB: 1024 MiB blocks, each the SHAKE-256 stream of its index. Hash speed
# does not depend on the bytes; this only keeps them from repeating.
make_big() {
  local f=$data/big.bin
  [[ -f $f && $(stat -c %s "$f") == "$gib" ]] && return
  echo "making $f" >&2
  python3 - "$f" <<'EOF'
import hashlib, sys
with open(sys.argv[1] + ".tmp", "wb") as out:
    for i in range(1024):
        out.write(hashlib.shake_256(b"corvane bench %d" % i).digest(1 << 20))
EOF
  mv "$f.tmp" "$f"
}

# N PEM keys: the test fixtures that keyport converts, in turn.
make_keys() {
  local f=$data/keys$1.pem
  [[ -f $f ]] && return
  python3 - "$1" "$f" tests/data/keys <<'EOF'
import sys
n, out, keys = int(sys.argv[1]), sys.argv[2], sys.argv[3]
names = ["rsa1024", "rsa2048", "rsa1024-pub", "rsa2048-pub", "rsa1024-spki", "rsa2048-spki",
         "dsa2048", "dsa2048-spki"]
pems = [open(f"{keys}/{name}.pem", "rb").read() for name in names]
with open(out + ".tmp", "wb") as f:
    for i in range(n):
        f.write(pems[i % len(pems)])
EOF
  mv "$f.tmp" "$f"
}

# N Ed25519 private keys as PKCS#8 PEM blocks, each a different seed (the
# SHA-256 of its index), so that every conversion derives a new public key.
make_ed25519_keys() {
  local f=$data/ed25519-$1.pem
  [[ -f $f ]] && return
  python3 - "$1" "$f" <<'EOF'
import base64, hashlib, sys
n, out = int(sys.argv[1]), sys.argv[2]
prefix = bytes.fromhex("302e020100300506032b657004220420")  # PKCS#8 around a 32-byte seed
with open(out + ".tmp", "wb") as f:
    for i in range(n):
        der = prefix + hashlib.sha256(b"corvane ed25519 %d" % i).digest()
        f.write(b"-----BEGIN PRIVATE KEY-----\n" + base64.b64encode(der) +
                b"\n-----END PRIVATE KEY-----\n")
EOF
  mv "$f.tmp" "$f"
}

# --- timing -----------------------------------------------------------------

# Wall time of a shell command line, in seconds.
seconds() {
  local start=$EPOCHREALTIME
  if ! bash -c "$1" > /dev/null; then
    echo "failed: $1" >&2
    return 1
  fi
  local end=$EPOCHREALTIME
  echo "$start $end" | awk '{printf "%.3f\n", $2 - $1}'
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

printf '%-16s %9s %9s %6s %6s %-7s %s\n' row ours theirs ratio limit verdict reference
failed=0

# row NAME LIMIT OURS THEIRS [SETUP ...]: THEIRS is a command line, or a
# number of seconds to compare against; SETUP, when given, is run first
# (it makes the row's inputs).
row() {
  local name=$1 limit=$2 ours=$3 theirs=$4
  shift 4
  local p match=0
  for p in "${patterns[@]}"; do [[ $name == $p ]] && match=1; done
  ((match)) || return 0
  local fixed=0 ref_label
  if [[ $theirs =~ ^[0-9.]+$ ]]; then
    fixed=1
    ref_label="${theirs} s"
  else
    local cmd=${theirs%% *}
    if ! command -v "$cmd" > /dev/null; then
      printf '%-16s skipped: %s is not installed\n' "$name" "$cmd"
      return 0
    fi
    ref_label=${theirs//$data\//}
    ref_label=${ref_label//$bin\//}
  fi
  ref_label="$ref_label [$(nproc) cores]"
  (($#)) && "$@"
  local a=() b=() i t
  for ((i = 0; i < runs; i++)); do
    if ! t=$(seconds "$ours"); then
      printf '%-16s error: our command failed\n' "$name"
      failed=1
      return 0
    fi
    a+=("$t")
    if ((fixed)); then
      b+=("$theirs")
    elif ! t=$(seconds "$theirs"); then
      printf '%-16s error: the reference command failed\n' "$name"
      failed=1
      return 0
    else
      b+=("$t")
    fi
  done
  local ma mb
  ma=$(printf '%s\n' "${a[@]}" | median)
  mb=$(printf '%s\n' "${b[@]}" | median)
  local ratio verdict
  ratio=$(awk -v a="$ma" -v b="$mb" 'BEGIN {printf "%.2f", a / b}')
  verdict=$(awk -v r="$ratio" -v l="$limit" 'BEGIN {print (r <= l) ? "ok" : "MISSED"}')
  printf '%-16s %8.2fs %8.2fs %6s %6s %-7s %s\n' "$name" "$ma" "$mb" "$ratio" "$limit" "$verdict" \
    "$ref_label"
  [[ $verdict == ok ]] || failed=1
}

# --- rows -------------------------------------------------------------------

# Makes the 1 GiB file and reads it into the page cache.
big_in_cache() {
  make_big
  cat "$data/big.bin" > /dev/null
}
big=$data/big.bin
d=$bin/digestor
row digest-sha256 1.05 "$d -a sha256 $big" "openssl dgst -sha256 $big" big_in_cache
row digest-sha1 1.05 "$d -a sha1 $big" "openssl dgst -sha1 $big" big_in_cache
row digest-md5 1.00 "$d -a md5 $big" "md5sum $big" big_in_cache
row digest-sha512 1.00 "$d -a sha512 $big" "openssl dgst -sha512 $big" big_in_cache
row digest-sha384 1.00 "$d -a sha384 $big" "openssl dgst -sha384 $big" big_in_cache
row digest-sha3_256 1.15 "$d -a sha3_256 $big" "openssl dgst -sha3-256 $big" big_in_cache

# digestor -j: 64 files of 16 MiB (the big file cut up), all CPUs against
# one at a time. With 8 or more cores it must be at least 6 times faster,
# a ratio of at most 1/6; with fewer the target means nothing.
many_in_cache() {
  make_big
  if [[ ! -f $data/many/x63 ]]; then
    rm -rf "$data/many"
    mkdir -p "$data/many"
    split -b 16M -a 2 -d "$big" "$data/many/x"
  fi
  cat "$data"/many/x* > /dev/null
}
if (($(nproc) >= 8)); then
  row digest-jobs 0.167 "$d -a sha256 -j 0 $data/many/x*" "$d -a sha256 -j 1 $data/many/x*" \
    many_in_cache
else
  for p in "${patterns[@]}"; do
    if [[ digest-jobs == $p ]]; then
      printf '%-16s skipped: %s cores; the 6x target needs 8 or more\n' digest-jobs "$(nproc)"
      break
    fi
  done
fi

# digestor -j against -j 1 where a worker has nothing to win: many small
# files, and a long list of them in check mode. All CPUs must cost at most
# 5 % more wall time than one at a time. 10,000 files of 0 to 4 KiB, and a
# list naming each of them 20 times.
small_in_cache() {
  local dir=$data/small
  if [[ ! -f $data/small.sums ]]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    python3 - "$dir" <<'PY'
import hashlib, sys
for i in range(10000):
    n = (i * 2654435761) % 4096
    with open(f"{sys.argv[1]}/f{i:05d}", "wb") as f:
        f.write(hashlib.shake_256(b"corvane small %d" % i).digest(n) if n else b"")
PY
    (cd "$dir" && sha256sum f*) > "$data/small.sum1"
    for _ in $(seq 20); do cat "$data/small.sum1"; done > "$data/small.sums.tmp"
    rm "$data/small.sum1"
    mv "$data/small.sums.tmp" "$data/small.sums"
  fi
  cat "$dir"/f* > /dev/null
}
s=$data/small
row digest-jobs-2k 1.05 "cd $s && $d -a sha256 -j 0 f0[01]*" "cd $s && $d -a sha256 -j 1 f0[01]*" \
  small_in_cache
row digest-jobs-10k 1.05 "cd $s && $d -a sha256 -j 0 f*" "cd $s && $d -a sha256 -j 1 f*" \
  small_in_cache
row digest-jobs-check 1.05 "cd $s && $d -c -a sha256 -j 0 ../small.sums" \
  "cd $s && $d -c -a sha256 -j 1 ../small.sums" small_in_cache

# blake3 against b3sum on the same inputs: one thread each on the 1 GiB
# file, every core on it, every core on the 64 files of 16 MiB, and the
# file through standard input, which both read on one thread.
row blake3-j1 1.00 "$d -a blake3 -j 1 $big" "b3sum --num-threads 1 $big" big_in_cache
row blake3-j0 1.00 "$d -a blake3 -j 0 $big" "b3sum $big" big_in_cache
row blake3-many 1.00 "$d -a blake3 -j 0 $data/many/x*" "b3sum $data/many/x*" many_in_cache
row blake3-stdin 1.00 "$d -a blake3 < $big" "b3sum < $big" big_in_cache

# randspout against loops that write the same 500-byte blocks and make
# nothing: time for 1 GiB through one pipe. At least 0.9 of the throughput
# is at most 1/0.9 of the time. The first loop sends its blocks through
# fwrite and fflush as randspout must, so that the ratio is the cost of
# generating; the second with bare write(2) calls.
row randspout 1.11 "$bin/randspout 1 | head -c $gib" "$bin/write_blocks --stdio | head -c $gib"
row randspout-write 1.11 "$bin/randspout 1 | head -c $gib" "$bin/write_blocks | head -c $gib"

# keyport has no reference command: 10,000 keys well under a second (half
# of one), and four times the keys in about four times as long. Both inputs
# of that ratio are larger than the caches, so that it shows the algorithm.
make_keys_more() {
  make_keys 160000
  make_keys 640000
}
row keyport-10k 0.50 "$bin/keyport < $data/keys10000.pem" 1 make_keys 10000
row keyport-640k 4.40 "$bin/keyport < $data/keys640000.pem" \
  "$bin/keyport < $data/keys160000.pem" make_keys_more
# Ed25519 keys, each deriving its public key: 10,000 in under 2 s, and four
# times the keys in about four times as long.
make_ed25519_more() {
  make_ed25519_keys 10000
  make_ed25519_keys 40000
}
row keyport-ed-10k 2.00 "$bin/keyport < $data/ed25519-10000.pem" 1 make_ed25519_keys 10000
row keyport-ed-40k 4.40 "$bin/keyport < $data/ed25519-40000.pem" \
  "$bin/keyport < $data/ed25519-10000.pem" make_ed25519_more

# One passphrase-protected key of each container at its writer's default
# parameters, read 20 times: PKCS#8 as `openssl pkcs8 -topk8` writes it
# (PBKDF2-SHA256, 2048 iterations, AES-256-CBC), legacy PEM (AES-256-CBC),
# and an OpenSSH file as ssh-keygen writes it (aes256-ctr, bcrypt at 16
# rounds), against the usual commands that decrypt them.
make_pass_keys() {
  [[ -f $data/pass-ssh ]] && return
  printf 'bench passphrase\n' > "$data/pass.txt"
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$data/pass-plain.pem" 2> /dev/null
  openssl pkcs8 -topk8 -in "$data/pass-plain.pem" -passout file:"$data/pass.txt" -out "$data/pass-p8.pem"
  openssl ec -in "$data/pass-plain.pem" -aes256 -passout file:"$data/pass.txt" \
    -out "$data/pass-legacy.pem" 2> /dev/null
  ssh-keygen -q -t ed25519 -N 'bench passphrase' -f "$data/pass-ssh" > /dev/null
}
twenty() { echo "for i in {1..20}; do $1 || exit 1; done"; }
row keyport-p8-pass 1.20 "$(twenty "$bin/keyport -P $data/pass.txt $data/pass-p8.pem")" \
  "$(twenty "openssl pkey -passin file:$data/pass.txt -noout -in $data/pass-p8.pem")" make_pass_keys
row keyport-pem-pass 1.20 "$(twenty "$bin/keyport -P $data/pass.txt $data/pass-legacy.pem")" \
  "$(twenty "openssl pkey -passin file:$data/pass.txt -noout -in $data/pass-legacy.pem")" \
  make_pass_keys
row keyport-ssh-pass 1.20 "$(twenty "$bin/keyport -P $data/pass.txt $data/pass-ssh")" \
  "$(twenty "ssh-keygen -y -P 'bench passphrase' -f $data/pass-ssh")" make_pass_keys

# keyport --export against keyport reading the same keys: 10,000 Ed25519
# keys (each deriving its public key both ways) and 10,000 RSA-2048 keys,
# written as unencrypted PKCS#8 from their S-expressions in at most the time
# that reading them from PKCS#8 takes.
make_export_keys() {
  make_ed25519_keys 10000
  [[ -f $data/ed25519-10000.sexp ]] || "$bin/keyport" < "$data/ed25519-10000.pem" > "$data/ed25519-10000.sexp"
  local f=$data/rsa2048-10000.pem
  if [[ ! -f $f ]]; then
    for ((i = 0; i < 10000; i++)); do cat tests/data/keys/rsa2048-pkcs8.pem; done > "$f.tmp"
    mv "$f.tmp" "$f"
  fi
  [[ -f $data/rsa2048-10000.sexp ]] || "$bin/keyport" < "$f" > "$data/rsa2048-10000.sexp"
}
row export-ed-10k 1.00 "$bin/keyport --export < $data/ed25519-10000.sexp" \
  "$bin/keyport < $data/ed25519-10000.pem" make_export_keys
row export-rsa-10k 1.00 "$bin/keyport --export < $data/rsa2048-10000.sexp" \
  "$bin/keyport < $data/rsa2048-10000.pem" make_export_keys

# Rows that run a comparison script of their own, which prints its table.
section() {
  local name=$1 p
  shift
  for p in "${patterns[@]}"; do
    if [[ $name == $p ]]; then
      echo
      "$@" || failed=1
      return 0
    fi
  done
}
section treeform bench/treeform_compare.sh "$bin" "$runs"
section curves bench/curve_compare.sh "$bin" "$runs"
section ciphers bench/cipher_compare.sh "$bin" "$runs"

exit $failed
