#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes hash_vectors.txt and hash_extra_vectors.txt: digests by Python's
hashlib of deterministic inputs. Run once; the tests read the committed output
and never run this.

Input of length n: byte i is ((i * 2654435761) mod 2**32) >> 24.
Lengths: every length 0..160 for every hash, and for each hash its block
boundaries k*b-1, k*b, k*b+1 up to 3200 bytes plus the lengths that put the
padding just before or after a block end. hash_extra_vectors.txt adds, for
blake2b, blake2s and ripemd160, longer inputs around the 16384-byte reads of
the tools. blake2_size_vectors.txt holds BLAKE2b and BLAKE2s with every output
size they take, over inputs around one block.
"""
import hashlib

HASHES = [
    ("md5", "md5", 64, 8),
    ("sha1", "sha1", 64, 8),
    ("sha224", "sha224", 64, 8),
    ("sha256", "sha256", 64, 8),
    ("sha384", "sha384", 128, 16),
    ("sha512", "sha512", 128, 16),
    ("sha512_224", "sha512_224", 128, 16),
    ("sha512_256", "sha512_256", 128, 16),
    ("sha3_224", "sha3_224", 144, 0),
    ("sha3_256", "sha3_256", 136, 0),
    ("sha3_384", "sha3_384", 104, 0),
    ("sha3_512", "sha3_512", 72, 0),
    ("blake2b", "blake2b", 128, 0),
    ("blake2s", "blake2s", 64, 0),
    ("ripemd160", "ripemd160", 64, 8),
]
LIMIT = 3200
EXTRA_HASHES = ["blake2b", "blake2s", "ripemd160"]
EXTRA_LENGTHS = [16383, 16384, 16385, 32768, 100000]
# name, largest output size, block size
SIZED_HASHES = [("blake2b", 64, 128), ("blake2s", 32, 64)]


def message(n):
    return bytes(((i * 2654435761) & 0xFFFFFFFF) >> 24 for i in range(n))


def lengths(block, length_field):
    out = set(range(161))
    for k in range(1, LIMIT // block + 1):
        out |= {k * block - 1, k * block, k * block + 1}
        # Where the message length no longer fits after the 0x80 (or the
        # sponge's single pad byte must hold both padding bits).
        base = (k - 1) * block
        out |= {base + block - length_field - 2, base + block - length_field - 1,
                base + block - length_field}
    return sorted(n for n in out if n <= LIMIT)


def main():
    data = message(LIMIT + 1)
    with open("hash_vectors.txt", "w") as f:
        f.write("# name length digest; input byte i = ((i * 2654435761) mod 2^32) >> 24\n")
        for name, algo, block, length_field in HASHES:
            for n in lengths(block, length_field):
                f.write(f"{name} {n} {hashlib.new(algo, data[:n]).hexdigest()}\n")
    data = message(max(EXTRA_LENGTHS))
    with open("hash_extra_vectors.txt", "w") as f:
        f.write("# name length digest; input byte i = ((i * 2654435761) mod 2^32) >> 24\n")
        for name in EXTRA_HASHES:
            for n in EXTRA_LENGTHS:
                f.write(f"{name} {n} {hashlib.new(name, data[:n]).hexdigest()}\n")

    with open("blake2_size_vectors.txt", "w") as f:
        f.write("# name size length digest; input byte i = ((i * 2654435761) mod 2^32) >> 24\n")
        for name, largest, block in SIZED_HASHES:
            for size in range(1, largest + 1):
                for n in (0, 3, block, block + 1):
                    digest = hashlib.new(name, data[:n], digest_size=size).hexdigest()
                    f.write(f"{name} {size} {n} {digest}\n")


if __name__ == "__main__":
    main()
