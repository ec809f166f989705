#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Makes ed25519_vectors.txt with Python's `cryptography`: random seeds and
# their Ed25519 public keys. Run once; the tests read the output.
#   python3 tests/data/ed25519_vectors.py > tests/data/ed25519_vectors.txt
import random
from cryptography.hazmat.primitives.asymmetric import ed25519
from cryptography.hazmat.primitives import serialization as s

rng = random.Random(20261221)
print("# seed public")
for _ in range(64):
    seed = bytes(rng.randrange(256) for _ in range(32))
    pub = ed25519.Ed25519PrivateKey.from_private_bytes(seed).public_key()
    print(seed.hex(), pub.public_bytes(s.Encoding.Raw, s.PublicFormat.Raw).hex())
