#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes pkcs12_kdf_vectors.txt: outputs of the PKCS#12 key derivation
(RFC 7292, appendix B) by `openssl kdf ... PKCS12KDF`. Run once; the tests
read the committed output and never run this.

`openssl kdf` takes the password bytes as they go into the derivation, so
the script converts each UTF-8 passphrase to a BMPString itself: big-endian
UTF-16 with a two-byte zero terminator, and a string that is not UTF-8 taken
byte by byte. That conversion is checked against the tool's own: for each
passphrase, `openssl pkcs8 -topk8 -v1 PBE-SHA1-3DES` encrypts a key, and the
key and IV derived here from the converted passphrase must decrypt it (with
Python's `cryptography`) to the unencrypted PrivateKeyInfo.

Each line: digest, id, iterations, UTF-8 passphrase hex ("-" for empty),
salt hex, derived bytes hex.
"""
import os
import subprocess
import tempfile

from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
from cryptography.hazmat.primitives.ciphers import Cipher, modes


def bmp(passphrase):
    try:
        text = passphrase.decode("utf-8")
        return text.encode("utf-16-be") + b"\0\0"
    except UnicodeDecodeError:
        return b"".join(b"\0" + bytes([c]) for c in passphrase) + b"\0\0"


def kdf(digest, ident, iterations, password, salt, length):
    args = ["openssl", "kdf", "-keylen", str(length), "-kdfopt", "digest:" + digest,
            "-kdfopt", "hexsalt:" + salt.hex(), "-kdfopt", f"iter:{iterations}",
            "-kdfopt", f"id:{ident}"]
    if password:
        args += ["-kdfopt", "hexpass:" + password.hex()]
    out = subprocess.run(args + ["PKCS12KDF"], check=True, capture_output=True, text=True).stdout
    return bytes.fromhex(out.strip().replace(":", ""))


def der(data, at):
    """(tag, contents, next offset) of the DER element at `at`."""
    tag, length = data[at], data[at + 1]
    at += 2
    if length & 0x80:
        n = length & 0x7F
        length = int.from_bytes(data[at:at + n], "big")
        at += n
    return tag, data[at:at + length], at + length


def check_against_pkcs8(tmp, passphrase):
    """The tool's encrypted PKCS#8 must decrypt with our converted passphrase."""
    plain = subprocess.run(["openssl", "pkcs8", "-topk8", "-nocrypt", "-in", tmp + "/k.pem",
                            "-outform", "DER"], check=True, capture_output=True).stdout
    passout = ["-passout", "pass:"]
    if passphrase:
        with open(tmp + "/pass", "wb") as f:
            f.write(passphrase)
        passout = ["-passout", "file:" + tmp + "/pass"]
    enc = subprocess.run(["openssl", "pkcs8", "-topk8", "-v1", "PBE-SHA1-3DES", "-in",
                          tmp + "/k.pem", "-outform", "DER"] + passout,
                         check=True, capture_output=True).stdout
    _, body, _ = der(enc, 0)
    _, algorithm, rest = der(body, 0)
    _, ciphertext, _ = der(body, rest)
    _, _, params_at = der(algorithm, 0)
    _, params, _ = der(algorithm, params_at)
    _, salt, at = der(params, 0)
    _, count, _ = der(params, at)
    iterations = int.from_bytes(count, "big")
    password = bmp(passphrase)
    key = kdf("SHA1", 1, iterations, password, salt, 24)
    iv = kdf("SHA1", 2, iterations, password, salt, 8)
    d = Cipher(TripleDES(key), modes.CBC(iv)).decryptor()
    padded = d.update(ciphertext) + d.finalize()
    assert padded[:-padded[-1]] == plain, f"conversion differs for {passphrase!r}"
    return salt, iterations


PASSPHRASES = [
    b"",
    b"secret",
    "caf\u00e9 na\u00efve".encode(),   # two-byte UTF-8
    "\u20ac\u4e2d".encode(),             # three-byte UTF-8
    "key \U0001f511".encode(),           # beyond the BMP: a surrogate pair
    b"\xff\xfe latin-1 \xe9",            # not UTF-8
    b"long passphrase " * 9,             # more than one 64-byte block as a BMPString
    # Not UTF-8 either: an overlong NUL, a surrogate, beyond U+10FFFF, cut short.
    b"\xc0\x80x", b"\xed\xa0\x80x", b"\xf4\x90\x80\x80x", b"ok \xc3",
    b"\xef\xbf\xbf\xf0\x90\x80\x80",         # U+FFFF and U+10000, both UTF-8
]


def main():
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["openssl", "genpkey", "-algorithm", "EC", "-pkeyopt",
                        "ec_paramgen_curve:P-256", "-out", tmp + "/k.pem"],
                       check=True, capture_output=True)
        for p in PASSPHRASES:
            salt, iterations = check_against_pkcs8(tmp, p)
            for ident, length in [(1, 24), (2, 8), (1, 16), (1, 32)]:
                rows.append(("sha1", ident, iterations, p, salt,
                             kdf("SHA1", ident, iterations, bmp(p), salt, length)))
    # Longer outputs (several hash blocks), other salt lengths, id 3, one
    # iteration, and SHA-256 (other u and v sizes follow the digest).
    for digest, u in [("sha1", 20), ("sha256", 32)]:
        for ident, iterations, p, salt, length in [
                (3, 1, b"secret", bytes(range(8)), u * 3 + 1),
                (1, 5, b"secret", bytes(range(20)), 64),
                (2, 1000, b"pass", bytes(range(64)), 16),
                (1, 2, b"x" * 100, bytes(range(65)), 40)]:
            rows.append((digest, ident, iterations, p, salt,
                         kdf(digest.upper(), ident, iterations, bmp(p), salt, length)))
    with open("pkcs12_kdf_vectors.txt", "w") as out:
        out.write("# digest id iterations passphrase-hex (UTF-8) salt-hex derived-hex\n")
        for digest, ident, iterations, p, salt, derived in rows:
            out.write(f"{digest} {ident} {iterations} {p.hex() or '-'} {salt.hex()} {derived.hex()}\n")


main()
