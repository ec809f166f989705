#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes pbkdf2_vectors.txt: PBKDF2 keys by Python's hashlib.pbkdf2_hmac with
HMAC over SHA-1 and the four SHA-2 sizes. Run once; the tests read the
committed output and never run this.

Each line: hash, iterations, password hex, salt hex, key hex. The key lengths
take one byte, a whole digest, a digest and one byte, and several blocks.
"""
import hashlib

CASES = [
    (b"password", b"salt"),
    (b"", b""),
    (b"\xc3\xa9t\xc3\xa9 \x00 with a NUL", b"\x00" * 16),
    (b"p" * 200, bytes(range(64))),  # a password longer than any block
]
ITERATIONS = [1, 2, 1000]


def main():
    with open("pbkdf2_vectors.txt", "w") as out:
        out.write("# hash iterations password-hex salt-hex key-hex\n")
        for name in ["sha1", "sha224", "sha256", "sha384", "sha512"]:
            size = hashlib.new(name).digest_size
            for password, salt in CASES:
                for c in ITERATIONS:
                    for length in [1, size, size + 1, 3 * size + 5]:
                        dk = hashlib.pbkdf2_hmac(name, password, salt, c, length)
                        out.write(f"{name} {c} {password.hex() or '-'} {salt.hex() or '-'} {dk.hex()}\n")


main()
