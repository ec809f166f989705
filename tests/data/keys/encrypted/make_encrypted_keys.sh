#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How the passphrase-protected fixtures in this directory were made, once:
# keys of ../curves encrypted by openssl, ssh-keygen and Python's
# cryptography in every container, cipher and key derivation keyport reads.
# Each NAME.sexp is the unencrypted key's S-expression that
# ../curves/make_curve_keys.py computed from the key's numbers; every
# encrypted file is first decrypted here by the tool that wrote it and
# checked to hold that same key. Work parameters are low to keep the tests
# fast, except in the files named default-*.
#   tests/data/keys/encrypted/make_encrypted_keys.sh OUTDIR
set -euo pipefail
out=${1:?usage: make_encrypted_keys.sh OUTDIR}
curves=$(cd "$(dirname "$0")/../curves" && pwd)
mkdir -p "$out"
cd "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf 'corvane test passphrase\n' > passphrase.txt
pass='corvane test passphrase'

# The unencrypted keys, as PKCS#8 for openssl and as OpenSSH files.
python3 - "$curves" "$work" <<'PY'
import sys
from cryptography.hazmat.primitives import serialization as ser
curves, work = sys.argv[1:]
for name in ("rsa", "dsa"):
    with open(f"{curves}/{name}-openssh.pem", "rb") as f:
        key = ser.load_ssh_private_key(f.read(), None)
    with open(f"{work}/{name}.p8", "wb") as f:
        f.write(key.private_bytes(ser.Encoding.PEM, ser.PrivateFormat.PKCS8, ser.NoEncryption()))
PY
cp "$curves/ec-p256-pkcs8.pem" "$work/ec.p8"
cp "$curves/ed25519-py-pkcs8.pem" "$work/ed25519.p8"
cp "$curves/x25519-py-pkcs8.pem" "$work/x25519.p8"
declare -A sexp=([rsa]=rsa-openssh [dsa]=dsa-openssh [ec]=ec-p256-pkcs8
                 [ed25519]=ed25519-py-pkcs8 [x25519]=x25519-py-pkcs8)

# Checks that openssl decrypts FILE to the key KEY and records its expression.
checked() {
  local file=$1 key=$2
  cmp <(openssl pkey -in "$file" -passin file:passphrase.txt -outform DER) \
      <(openssl pkey -in "$work/$key.p8" -outform DER)
  cp "$curves/${sexp[$key]}.sexp" "${file%.*}.sexp"
}

# Encrypted PKCS#8: PBES2 with PBKDF2 under each PRF and cipher, with
# scrypt, and PBES1 with the PKCS#12 derivation and triple DES.
p8() {
  local name=$1 key=$2
  shift 2
  openssl pkcs8 -topk8 -in "$work/$key.p8" -passout file:passphrase.txt "$@" -out "$name"
  checked "$name" "$key"
}
p8 p8-aes128-sha1-rsa.pem rsa -v2 aes-128-cbc -v2prf hmacWithSHA1 -iter 100
p8 p8-aes192-sha224-dsa.pem dsa -v2 aes-192-cbc -v2prf hmacWithSHA224 -iter 100
p8 p8-aes256-sha256-ec.pem ec -v2 aes-256-cbc -v2prf hmacWithSHA256 -iter 100
p8 p8-des3-sha384-ed25519.pem ed25519 -v2 des3 -v2prf hmacWithSHA384 -iter 100
p8 p8-aes256-sha512-x25519.pem x25519 -v2 aes-256-cbc -v2prf hmacWithSHA512 -iter 100
p8 p8-aes128-sha512-rsa.pem rsa -v2 aes-128-cbc -v2prf hmacWithSHA512 -iter 100
p8 p8-scrypt-aes256-rsa.pem rsa -scrypt -scrypt_N 1024 -scrypt_r 8 -scrypt_p 1 -v2 aes-256-cbc
p8 p8-scrypt-aes128-ed25519.pem ed25519 -scrypt -scrypt_N 512 -scrypt_r 4 -scrypt_p 2 -v2 aes-128-cbc
p8 p8-pbes1-3des-ec.pem ec -v1 PBE-SHA1-3DES -iter 100
p8 p8-pbes1-3des-dsa.pem dsa -v1 PBE-SHA1-3DES -iter 100
p8 p8-pbes1-3des-x25519.pem x25519 -v1 PBE-SHA1-3DES -iter 100
p8 p8-aes256-sha256-rsa.der rsa -v2 aes-256-cbc -iter 100 -outform DER
p8 default-p8-rsa.pem rsa
p8 default-p8-ed25519.pem ed25519

# Python's cryptography: its best encryption, in PKCS#8 and in the legacy form.
python3 - "$work" "$pass" <<'PY'
import sys
from cryptography.hazmat.primitives import serialization as ser
work, password = sys.argv[1], sys.argv[2].encode()
def load(name):
    with open(f"{work}/{name}.p8", "rb") as f:
        return ser.load_pem_private_key(f.read(), None)
def write(name, data):
    with open(name, "wb") as f:
        f.write(data)
best = ser.BestAvailableEncryption(password)
write("py-p8-best-ec.pem", load("ec").private_bytes(ser.Encoding.PEM, ser.PrivateFormat.PKCS8, best))
write("py-p8-best-x25519.pem",
      load("x25519").private_bytes(ser.Encoding.PEM, ser.PrivateFormat.PKCS8, best))
write("py-p8-best-ed25519.pem",
      load("ed25519").private_bytes(ser.Encoding.PEM, ser.PrivateFormat.PKCS8, best))
write("py-legacy-aes256-rsa.pem",
      load("rsa").private_bytes(ser.Encoding.PEM, ser.PrivateFormat.TraditionalOpenSSL, best))
write("py-legacy-aes256-ec.pem",
      load("ec").private_bytes(ser.Encoding.PEM, ser.PrivateFormat.TraditionalOpenSSL, best))
PY
for f in py-p8-best-ec py-p8-best-x25519 py-p8-best-ed25519 py-legacy-aes256-rsa py-legacy-aes256-ec; do
  key=${f##*-}
  checked $f.pem $key
done

# Legacy PEM encryption, DEK-Info headers over the traditional containers.
legacy() {
  local name=$1 tool=$2 key=$3 cipher=$4
  openssl $tool -in "$work/$key.p8" -traditional -$cipher -passout file:passphrase.txt -out "$name"
  grep -q '^Proc-Type: 4,ENCRYPTED' "$name"
  checked "$name" "$key"
}
legacy legacy-aes128-rsa.pem rsa rsa aes128
legacy legacy-aes192-dsa.pem dsa dsa aes192
legacy legacy-aes256-ec.pem ec ec aes256
legacy legacy-des3-rsa.pem rsa rsa des3
legacy legacy-des3-ec.pem ec ec des3

# OpenSSH files under every cipher of `ssh -Q cipher`, with bcrypt at few
# rounds, and one at ssh-keygen's defaults.
openssh() {
  local name=$1 source=$2
  shift 2
  cp "$curves/$source.pem" "$name"
  chmod 600 "$name"
  ssh-keygen -q -p -f "$name" -P '' -N "$pass" "$@" > /dev/null
  cp "$curves/$source.pem" "$work/plain"
  chmod 600 "$work/plain"
  cmp <(ssh-keygen -y -P "$pass" -f "$name") <(ssh-keygen -y -f "$work/plain")
  cp "$curves/$source.sexp" "${name%.*}.sexp"
}
openssh ssh-aes128-ctr-rsa.pem rsa-openssh -Z aes128-ctr -a 1
openssh ssh-aes192-ctr-dsa.pem dsa-openssh -Z aes192-ctr -a 2
openssh ssh-aes256-ctr-ec.pem ec-p256-openssh -Z aes256-ctr -a 2
openssh ssh-aes128-cbc-ed25519.pem ed25519-py-openssh -Z aes128-cbc -a 2
openssh ssh-aes192-cbc-rsa.pem rsa-openssh -Z aes192-cbc -a 2
openssh ssh-aes256-cbc-dsa.pem dsa-openssh -Z aes256-cbc -a 2
openssh ssh-3des-cbc-ec.pem ec-p256-openssh -Z 3des-cbc -a 1
openssh ssh-aes128-gcm-ed25519.pem ed25519-py-openssh -Z aes128-gcm@openssh.com -a 1
openssh ssh-aes256-gcm-rsa.pem rsa-openssh -Z aes256-gcm@openssh.com -a 2
openssh ssh-chacha20-poly1305-ec.pem ec-p256-openssh -Z chacha20-poly1305@openssh.com -a 2
openssh ssh-chacha20-poly1305-ed25519.pem ed25519-py-openssh -Z chacha20-poly1305@openssh.com -a 1
openssh default-ssh-ed25519.pem ed25519-py-openssh
