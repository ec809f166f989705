#!/usr/bin/env python3
# Makes ecc_vectors.txt with Python's `cryptography`: for every curve, d and
# d * G uncompressed and compressed. Run once; the tests read the output.
#   python3 tests/data/ecc_vectors.py > tests/data/ecc_vectors.txt
import random
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives import serialization as s

curves = [("P-256", ec.SECP256R1(), 32,
           0xffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551),
          ("P-384", ec.SECP384R1(), 48,
           0xffffffffffffffffffffffffffffffffffffffffffffffffc7634d81f4372ddf581a0db248b0a77aecec196accc52973),
          ("P-521", ec.SECP521R1(), 66,
           0x01fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffa51868783bf2f966b7fcc0148f709a5d03bb5c9b8899c47aebb6fb71e91386409),
          ("secp256k1", ec.SECP256K1(), 32,
           0xfffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141)]
rng = random.Random(20261220)
print("# curve d Q-uncompressed Q-compressed")
for name, curve, size, n in curves:
    scalars = [1, 2, 3, 15, 16, 17, n - 1, n - 2, (n - 1) // 2, 1 << (8 * size - 9)]
    scalars += [rng.randrange(1, n) for _ in range(20)]
    for d in scalars:
        if not 1 <= d < n:
            continue
        q = ec.derive_private_key(d, curve).public_key()
        full = q.public_bytes(s.Encoding.X962, s.PublicFormat.UncompressedPoint)
        short = q.public_bytes(s.Encoding.X962, s.PublicFormat.CompressedPoint)
        print(name, d.to_bytes(size, "big").hex(), full.hex(), short.hex())

# For each curve the smallest x for which x^3 + a x + b has no square root:
# a compressed point with that x must be refused.
params = {"P-256": (0xffffffff00000001000000000000000000000000ffffffffffffffffffffffff, -3,
                    0x5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b),
          "P-384": (2**384 - 2**128 - 2**96 + 2**32 - 1, -3,
                    0xb3312fa7e23ee7e4988e056be3f82d19181d9c6efe8141120314088f5013875ac656398d8a2ed19d2a85c8edd3ec2aef),
          "P-521": (2**521 - 1, -3,
                    0x0051953eb9618e1c9a1f929a21a0b68540eea2da725b99b315f3b8b489918ef109e156193951ec7e937b1652c0bd3bb1bf073573df883d2c34f1ef451fd46b503f00),
          "secp256k1": (2**256 - 2**32 - 977, 0, 7)}
for name, curve, size, n in curves:
    p, a, b = params[name]
    x = 1
    while pow((x**3 + a * x + b) % p, (p - 1) // 2, p) != p - 1:
        x += 1
    print(name, "nosqrt", x.to_bytes(size, "big").hex())
