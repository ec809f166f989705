#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes treeform_digests.txt: for every hash treeform's --hash may name, the
digest by Python's hashlib (by b3sum for blake3) of one expression's
canonical form. Run once; the
tests read the committed output and never run this.

The expression is given to treeform in advanced syntax as
  (abc (b c) [text/plain]hello)
whose canonical form is hashed below.
"""
import hashlib
import subprocess

CANONICAL = b"(3:abc(1:b1:c)[10:text/plain]5:hello)"
NAMES = ["md5", "sha1", "sha224", "sha256", "sha384", "sha512", "sha512_224",
         "sha512_256", "sha3_224", "sha3_256", "sha3_384", "sha3_512", "blake2b",
         "blake2s", "ripemd160"]

with open("treeform_digests.txt", "w") as out:
    for name in NAMES:
        out.write("%s %s\n" % (name, hashlib.new(name, CANONICAL).hexdigest()))
    b3sum = subprocess.run(["b3sum", "--no-names"], input=CANONICAL, capture_output=True,
                           check=True).stdout.decode().strip()
    out.write("blake3 %s\n" % b3sum)
