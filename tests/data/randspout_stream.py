#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the expected start of randspout's stream for a few seeds.

Run once by hand; the tests read its output and never run it:

    python3 tests/data/randspout_stream.py

For each seed S it writes randspout_S.hex: the first 3000 bytes of the
stream in hexadecimal, one line per 500-byte block. The generator is Knuth's
lagged Fibonacci sequence X[j] = (X[j-100] - X[j-37]) mod 2^30 with his
seeding procedure; each block takes fresh numbers, three bytes from each
(bits 29..6, high byte first), and the 167th number of a block gives only
its first two bytes.
"""

import os

K, L = 100, 37
M = 1 << 30
WARMUP_FILLS, WARMUP_LENGTH = 10, 2 * K - 1


def seed_state(seed):
    """The next K numbers of the sequence right after seeding."""
    # Polynomial over GF(2) with 30-bit coefficients, kept in a list of
    # length 2K-1 so that squaring can spread it out before reducing.
    poly = [0] * (2 * K - 1)
    s = (seed + 2) % M & (M - 2)
    for j in range(K):
        poly[j] = s
        s = 2 * s
        if s >= M:
            s -= M - 2
    poly[1] += 1
    bits = seed % M
    rounds = 69
    while rounds:
        # square
        squared = [0] * (2 * K - 1)
        squared[0] = poly[0]
        for j in range(1, K):
            squared[2 * j] = poly[j]
        poly = squared
        for j in range(2 * K - 2, K - 1, -1):
            poly[j - (K - L)] = (poly[j - (K - L)] - poly[j]) % M
            poly[j - K] = (poly[j - K] - poly[j]) % M
        # multiply by z when the current bit of the seed is set
        if bits % 2:
            poly[1:K + 1] = poly[0:K]
            poly[0] = poly[K]
            poly[L] = (poly[L] - poly[K]) % M
        if bits:
            bits //= 2
        else:
            rounds -= 1
    state = [0] * K
    for j in range(L):
        state[j + K - L] = poly[j]
    for j in range(L, K):
        state[j - L] = poly[j]
    return state


class Sequence:
    """The numbers in order: the seeded state, then the recurrence; the
    warm-up fills that end seeding are drawn and thrown away."""

    def __init__(self, seed):
        self.x = seed_state(seed)  # every number so far, in order
        self.pos = 0
        for _ in range(WARMUP_FILLS):
            self.take(WARMUP_LENGTH)

    def next(self):
        while self.pos + 1 > len(self.x):
            j = len(self.x)
            self.x.append((self.x[j - K] - self.x[j - L]) % M)
        v = self.x[self.pos]
        self.pos += 1
        return v

    def take(self, n):
        return [self.next() for _ in range(n)]


def stream_bytes(seed, blocks, block_size=500):
    seq = Sequence(seed)
    out = []
    for _ in range(blocks):
        block = bytearray()
        while len(block) < block_size:
            v = seq.next() >> 6
            block += bytes([(v >> 16) & 255, (v >> 8) & 255, v & 255])
        out.append(bytes(block[:block_size]))
    return out


def check_knuth():
    seq = Sequence(310952)
    for _ in range(2010):
        fill = seq.take(1009)
    assert fill[0] == 995235265, fill[0]


def main():
    check_knuth()
    here = os.path.dirname(os.path.abspath(__file__))
    for seed in (1, 310952):
        with open(os.path.join(here, f"randspout_{seed}.hex"), "w") as f:
            for block in stream_bytes(seed, 6):
                f.write(block.hex() + "\n")


if __name__ == "__main__":
    main()
