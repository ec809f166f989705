#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes powm_vectors.txt: base^exponent mod modulus by Python's own
integers. Run once; the tests read the committed output and never run this.

Each line: base exponent modulus result, in hexadecimal. The inputs are
their unsigned big-endian bytes (top bit possibly set, no sign byte); the
result is in the minimal two's-complement form DER gives a non-negative
INTEGER (00 for zero, a 00 byte before a set top bit).
"""
import random

rng = random.Random(20261220)


def unsigned_hex(x):
    n = max(1, (x.bit_length() + 7) // 8)
    return x.to_bytes(n, "big").hex()


def der_hex(x):
    return x.to_bytes(x.bit_length() // 8 + 1, "big").hex()


def number(bits):
    """A value of exactly `bits` bits (0 for zero)."""
    return 0 if bits == 0 else rng.getrandbits(bits) | 1 << (bits - 1)


cases = []
# Moduli that stress the quotient digit estimate: a lone top bit, all ones,
# the top limb's top bit with zeros or ones below, one limb and a bit.
shaped = [
    1, 2, 3, 0xFF, 0x100, 2**31, 2**32 - 1, 2**32, 2**32 + 1, 2**63, 2**64 - 1,
    2**64 + 1, 2**95 + 1, 2**127 - 1, 2**128, 2**255 + 2**224 - 1, 2**1024 - 1,
]
for m in shaped:
    for base in (0, 1, 2, m - 1, m, m + 1, number(m.bit_length() + 40)):
        for e in (0, 1, 2, 3, number(100)):
            cases.append((base, e, m))
# Divisions (exponent 1) whose quotient digit estimate needs two
# corrections, or an add-back step: rare with random numbers, so these were
# found by searching numbers made of limbs 0, 1, 2^31 +-1, 2^32 - 1 and so on.
divisions = [
    (0xfffffffe7fffffff00000001, 0x80000001fffffffe),
    (0xffffffff80000000fffffffe, 0x80000000ffffffff),
    (0x7fffffff00000001fffffffeffffffff80000001, 0x80000001ffffffff80000000),
    (0x80000000800000007fffffff0000000280000001, 0x80000000000000007fffffff),
    (0x7fffffff800000008000000000000001fffffffe, 0x7fffffff000000017fffffff),
    (0x1000000000000000000000000, 0x8000000000000000ffffffff),
]
for u, v in divisions:
    cases.append((u, 1, v))
# Random moduli, odd and even, across limb boundaries, with bases below,
# at and above the modulus size and exponents of several sizes.
for bits in (5, 8, 31, 32, 33, 63, 64, 65, 96, 127, 160, 255, 256, 257, 521, 1023, 1024, 2048):
    for parity in (0, 1):
        m = number(bits) | parity if bits > 1 else 1
        for base_bits in (bits // 2, bits, 2 * bits + 7):
            for e_bits in (1, 17, bits):
                cases.append((number(base_bits), number(e_bits), m))
# The sizes of DSA: 3072-bit modulus, 256-bit exponent.
for _ in range(3):
    cases.append((number(3071), number(256), number(3072) | 1))

with open("powm_vectors.txt", "w") as out:
    for base, e, m in cases:
        out.write(f"{unsigned_hex(base)} {unsigned_hex(e)} {unsigned_hex(m)} "
                  f"{der_hex(pow(base, e, m))}\n")
