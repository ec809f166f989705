#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes hmac_vectors.txt: HMAC tags by Python's hmac and hashlib for every
hash descriptor, over keys and messages of deterministic bytes. Run once; the
tests read the committed output and never run this.

Key of length k: byte i is (i * 7 + 1) mod 256. Message of length m: byte i
is ((i * 2654435761) mod 2**32) >> 24. Key lengths: 0, 1, the digest size,
the block size less one, the block size, one more, and three blocks and a
half (hashed first). Message lengths: 0, 1, 55, 64, 200.
blake3's rows use b3sum for the hash under Python's hmac.
"""
import hashlib
import hmac
import subprocess

HASHES = ["md5", "sha1", "sha224", "sha256", "sha384", "sha512", "sha512_224",
          "sha512_256", "sha3_224", "sha3_256", "sha3_384", "sha3_512", "blake2b",
          "blake2s", "ripemd160"]
MESSAGES = [0, 1, 55, 64, 200]


def key(n):
    return bytes((i * 7 + 1) & 0xFF for i in range(n))


def message(n):
    return bytes(((i * 2654435761) & 0xFFFFFFFF) >> 24 for i in range(n))


class B3sum:
    """BLAKE3 as a hashlib-like object for hmac, each digest by b3sum."""
    digest_size = 32
    block_size = 64

    def __init__(self, data=b""):
        self.data = bytes(data)

    def update(self, data):
        self.data += bytes(data)

    def copy(self):
        return B3sum(self.data)

    def digest(self):
        out = subprocess.run(["b3sum", "--no-names"], input=self.data, capture_output=True,
                             check=True).stdout
        return bytes.fromhex(out.decode().strip())

    def hexdigest(self):
        return self.digest().hex()


def main():
    with open("hmac_vectors.txt", "w") as out:
        out.write("# hash key-length message-length tag; see hmac_vectors.py for the bytes\n")
        for name in HASHES:
            h = hashlib.new(name)
            block = h.block_size
            keys = sorted({0, 1, h.digest_size, block - 1, block, block + 1, block * 7 // 2})
            for k in keys:
                for m in MESSAGES:
                    tag = hmac.new(key(k), message(m), name).hexdigest()
                    out.write(f"{name} {k} {m} {tag}\n")
        block = B3sum.block_size
        for k in sorted({0, 1, B3sum.digest_size, block - 1, block, block + 1, block * 7 // 2}):
            for m in MESSAGES:
                tag = hmac.new(key(k), message(m), B3sum).hexdigest()
                out.write(f"blake3 {k} {m} {tag}\n")


main()
