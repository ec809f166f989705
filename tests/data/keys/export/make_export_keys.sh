#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The fixtures of keyport --export, made once with openssl and ssh-keygen:
# keys of every kind, and what those tools write for each, which the tests
# compare byte for byte with what keyport exports after reading the key.
# Running it again makes new keys; the tests only read the files.
#   tests/data/keys/export/make_export_keys.sh OUTDIR
set -euo pipefail
out=${1:?usage: make_export_keys.sh OUTDIR}
mkdir -p "$out"
cd "$out"

# KEY.pem (PKCS#8 as genpkey writes it) and the references:
#   KEY.pkcs8      openssl pkey
#   KEY.der        openssl pkcs8 -topk8 -nocrypt -outform DER
#   KEY.trad       openssl pkey -traditional (pkey alone where it has none)
#   KEY.pub        openssl pkey -pubout
openssl_key() {
  local k=$1
  shift
  openssl genpkey "$@" -out $k.pem
  openssl pkey -in $k.pem -out $k.pkcs8
  openssl pkcs8 -topk8 -nocrypt -in $k.pem -outform DER -out $k.der
  openssl pkey -traditional -in $k.pem -out $k.trad 2>/dev/null || openssl pkey -in $k.pem -out $k.trad
  openssl pkey -in $k.pem -pubout -out $k.pub
}
openssl_key rsa2048 -algorithm RSA -pkeyopt rsa_keygen_bits:2048
openssl rsa -in rsa2048.pem -RSAPublicKey_out -out rsa2048.rsapub
openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 -out params.pem
openssl_key dsa2048 -paramfile params.pem
rm params.pem
for curve in P-256 P-384 P-521 secp256k1; do
  openssl_key ec-$curve -algorithm EC -pkeyopt ec_paramgen_curve:$curve -pkeyopt ec_param_enc:named_curve
  # openssl ec writes the same traditional form as pkey -traditional.
  openssl ec -in ec-$curve.pem 2>/dev/null | cmp - ec-$curve.trad
done
openssl_key ed25519 -algorithm ED25519
openssl_key x25519 -algorithm X25519

# OpenSSH private key files as ssh-keygen writes them, with an empty
# comment (KEY.ssh) and with one (KEY-comment.ssh), and the public lines of
# ssh-keygen -y (KEY.ssh.pub, KEY-comment.ssh.pub).
ssh_key() {
  local k=$1
  shift
  ssh-keygen -q -N "" -C "" "$@" -f $k.ssh </dev/null
  ssh-keygen -y -f $k.ssh > $k.ssh.pub
  cp $k.ssh $k-comment.ssh
  ssh-keygen -q -c -C "user@example" -P "" -f $k-comment.ssh </dev/null >/dev/null
  ssh-keygen -y -f $k-comment.ssh > $k-comment.ssh.pub
}
ssh_key ssh-rsa -t rsa -b 2048
ssh_key ssh-dss -t dsa
ssh_key ssh-nistp256 -t ecdsa -b 256
ssh_key ssh-nistp384 -t ecdsa -b 384
ssh_key ssh-nistp521 -t ecdsa -b 521
ssh_key ssh-ed25519 -t ed25519
