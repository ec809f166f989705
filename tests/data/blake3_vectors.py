#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes blake3_vectors.txt and blake3_b3sum_vectors.txt. Run once, by hand,
beside a copy of the BLAKE3 team's test_vectors.json and with b3sum on the
path; the tests read the committed output and never run this.

blake3_vectors.txt: the hash-mode entries of the published vectors, each an
input length and 131 bytes of output. Their inputs are the bytes 0, 1, ...,
250 repeated.

blake3_b3sum_vectors.txt: b3sum's digests of the inputs of hash_vectors.txt
(byte i = ((i * 2654435761) mod 2^32) >> 24), in its lines, at the lengths
around the block, chunk and subtree boundaries.
"""
import json
import subprocess
import sys

SOURCE = ("the BLAKE3 team's test vectors: repository BLAKE3-team/BLAKE3, "
          "test_vectors/test_vectors.json at commit 77b257eee7da5cd608eaf6be8343d3a4c9776af2")


def message(n):
    return bytes(((i * 2654435761) & 0xFFFFFFFF) >> 24 for i in range(n))


def b3sum_lengths():
    out = set(range(161))
    for k in range(1, 50):
        out |= {64 * k - 1, 64 * k, 64 * k + 1}
    for k in range(1, 34):
        out |= {1024 * k - 1, 1024 * k, 1024 * k + 1}
    for n in (16384, 65536, 131072):
        out |= {n - 1, n, n + 1}
    out.add(100000)
    return sorted(out)


def main():
    vectors = json.load(open(sys.argv[1] if len(sys.argv) > 1 else "test_vectors.json"))
    with open("blake3_vectors.txt", "w") as f:
        f.write(f"# From {SOURCE}.\n")
        f.write("# length output; input byte i = i mod 251; the hash mode's 131 bytes of output\n")
        for case in vectors["cases"]:
            f.write(f"{case['input_len']} {case['hash']}\n")
    lengths = b3sum_lengths()
    data = message(max(lengths))
    with open("blake3_b3sum_vectors.txt", "w") as f:
        f.write("# name length digest; input byte i = ((i * 2654435761) mod 2^32) >> 24; by b3sum\n")
        for n in lengths:
            digest = subprocess.run(["b3sum", "--no-names"], input=data[:n], capture_output=True,
                                    check=True).stdout.decode().strip()
            f.write(f"blake3 {n} {digest}\n")


if __name__ == "__main__":
    main()
