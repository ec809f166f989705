#!/usr/bin/env bash
# How the RSA, DSA and first EC fixtures in this directory were made, once,
# with openssl. The tests read the files; they never run this script, and
# running it again makes new keys, so the files would no longer match the
# tests' hand-written expectations beside them. The elliptic-curve,
# Ed25519, X25519 and OpenSSH fixtures come from make_curve_keys.py.
#   tests/data/keys/make_keys.sh OUTDIR
set -euo pipefail
out=${1:?usage: make_keys.sh OUTDIR}
mkdir -p "$out"
cd "$out"

# PKCS#1 RSA keys: the private key in PEM, DER and base64 of the DER, the
# public key as RSAPublicKey and as SubjectPublicKeyInfo, and the printout
# whose numbers the tests compare with keyport's output.
for bits in 1024 2048; do
  k=rsa$bits
  openssl genrsa -traditional -out $k.pem $bits
  openssl rsa -traditional -in $k.pem -outform DER -out $k.der
  openssl base64 -in $k.der -out $k.b64
  openssl rsa -in $k.pem -noout -text > $k.txt
  openssl rsa -in $k.pem -RSAPublicKey_out -out $k-pub.pem
  openssl rsa -in $k.pem -RSAPublicKey_out -outform DER -out $k-pub.der
  openssl base64 -in $k-pub.der -out $k-pub.b64
  openssl rsa -in $k.pem -pubout -out $k-spki.pem
  openssl rsa -in $k.pem -pubout -outform DER -out $k-spki.der
  openssl base64 -in $k-spki.der -out $k-spki.b64
done

# A DSA key in the OpenSSL layout and its SubjectPublicKeyInfo.
# dsaparam writes PKCS#8; `openssl dsa` rewrites it in the OpenSSL layout.
openssl dsaparam -genkey -noout -out dsa2048-genkey.pem 2048
openssl dsa -in dsa2048-genkey.pem -out dsa2048.pem
rm dsa2048-genkey.pem
openssl dsa -in dsa2048.pem -outform DER -out dsa2048.der
openssl base64 -in dsa2048.der -out dsa2048.b64
openssl dsa -in dsa2048.pem -noout -text > dsa2048.txt
openssl dsa -in dsa2048.pem -pubout -out dsa2048-spki.pem
openssl dsa -in dsa2048.pem -pubout -outform DER -out dsa2048-spki.der
openssl base64 -in dsa2048-spki.der -out dsa2048-spki.b64

# PKCS#8 PrivateKeyInfo as genpkey writes it, with printouts.
pkcs8() {
  local k=$1
  shift
  openssl genpkey "$@" -out $k.pem
  openssl pkey -in $k.pem -outform DER -out $k.der
  openssl base64 -in $k.der -out $k.b64
  openssl pkey -in $k.pem -noout -text > $k.txt
}
pkcs8 rsa2048-pkcs8 -algorithm RSA -pkeyopt rsa_keygen_bits:2048
for bits in 2048 3072; do
  openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:$bits -out params.pem
  pkcs8 dsa$bits-pkcs8 -paramfile params.pem
done
rm params.pem

# A P-256 key as PKCS#8 and SubjectPublicKeyInfo.
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec256-pkcs8.pem
openssl pkey -in ec256-pkcs8.pem -outform DER -out ec256-pkcs8.der
openssl base64 -in ec256-pkcs8.der -out ec256-pkcs8.b64
openssl pkey -in ec256-pkcs8.pem -pubout -out ec256-spki.pem
openssl pkey -in ec256-pkcs8.pem -pubout -outform DER -out ec256-spki.der
openssl base64 -in ec256-spki.der -out ec256-spki.b64
