#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes scrypt_vectors.txt: scrypt keys by Python's hashlib.scrypt for
parameters around the RFC's: r from 1 to 3 (BlockMix of 2 to 6 blocks), p
above 1, key lengths off the 32-byte PBKDF2 block. Run once; the tests read
the committed output and never run this.

Each line: N, r, p, password hex ("-" for empty), salt hex ("-"), key hex.
"""
import hashlib

CASES = [
    (2, 1, 1, b"", b"", 16),
    (4, 1, 1, b"pw", b"salt", 32),
    (16, 2, 1, b"password", b"NaCl", 33),
    (32, 3, 2, b"p" * 100, bytes(range(40)), 64),
    (64, 1, 3, b"\xff\x00\x80", b"\x00" * 16, 70),
    (1024, 2, 1, b"pleaseletmein", b"SodiumChloride", 48),
]


def main():
    with open("scrypt_vectors.txt", "w") as out:
        out.write("# N r p password-hex salt-hex key-hex\n")
        for n, r, p, password, salt, length in CASES:
            key = hashlib.scrypt(password, salt=salt, n=n, r=r, p=p, dklen=length)
            out.write(f"{n} {r} {p} {password.hex() or '-'} {salt.hex() or '-'} {key.hex()}\n")


main()
