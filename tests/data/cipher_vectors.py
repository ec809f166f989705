#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes cipher_vectors.txt: ciphertexts and tags by Python's `cryptography`
for deterministic keys, IVs and messages of many lengths. Run once; the
tests read the committed output and never run this.

Each line: NAME KEY IV AAD PLAINTEXT CIPHERTEXT TAG, in hexadecimal, "-" for
an empty field. NAME is one of aes-cbc, aes-ctr, aes-gcm, des-ede3-cbc,
chacha20 (IV: the 4-byte little-endian block counter, then the 12-byte
nonce), poly1305 (KEY the one-time key, TAG the tag of PLAINTEXT) and
chacha20-poly1305-openssh (KEY 64 bytes, IV the 4-byte sequence number,
AAD the length of the part encrypted with the length key, as one byte).
"""
import hashlib
import struct

from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.poly1305 import Poly1305


def stream(label, n):
    return hashlib.shake_256(label.encode()).digest(n) if n else b""


def hx(b):
    return b.hex() if b else "-"


lines = []


def emit(name, key, iv, aad, pt, ct, tag):
    lines.append(" ".join([name, hx(key), hx(iv), hx(aad), hx(pt), hx(ct), hx(tag)]))


def run(cipher, data):
    e = cipher.encryptor()
    return e.update(data) + e.finalize()


for bits in (128, 192, 256):
    for blocks in (1, 2, 3, 7, 8, 9, 16, 17, 33):
        tag = f"{bits}-{blocks}"
        key, iv = stream("key " + tag, bits // 8), stream("iv " + tag, 16)
        pt = stream("pt " + tag, 16 * blocks)
        emit("aes-cbc", key, iv, b"", pt, run(Cipher(algorithms.AES(key), modes.CBC(iv)), pt), b"")
    for n in (1, 15, 16, 17, 100, 127, 128, 129, 300):
        tag = f"{bits}-{n}"
        key, iv = stream("key " + tag, bits // 8), stream("ctr " + tag, 16)
        pt = stream("pt " + tag, n)
        emit("aes-ctr", key, iv, b"", pt, run(Cipher(algorithms.AES(key), modes.CTR(iv)), pt), b"")
    # A counter that carries out of its low 64 bits, and out of all 128.
    key = stream(f"key {bits} carry", bits // 8)
    for iv in (bytes.fromhex("00112233445566 77fffffffffffffffe".replace(" ", "")),
               b"\xff" * 15 + b"\xfd"):
        pt = stream(f"pt {bits} carry", 16 * 11)
        emit("aes-ctr", key, iv, b"", pt, run(Cipher(algorithms.AES(key), modes.CTR(iv)), pt), b"")
    for n, ivlen, aadlen in ((0, 12, 0), (1, 12, 0), (16, 12, 20), (63, 12, 17), (64, 12, 0),
                             (127, 12, 1), (128, 12, 64), (129, 12, 13), (513, 12, 0),
                             (4100, 12, 5), (40, 8, 16), (40, 9, 0), (70, 16, 3), (70, 60, 20)):
        tag = f"{bits}-{n}-{ivlen}-{aadlen}"
        key, iv = stream("key " + tag, bits // 8), stream("gcm " + tag, ivlen)
        aad, pt = stream("aad " + tag, aadlen), stream("pt " + tag, n)
        out = AESGCM(key).encrypt(iv, pt, aad)
        emit("aes-gcm", key, iv, aad, pt, out[:-16], out[-16:])

for blocks in (1, 2, 3, 4, 5, 9):
    tag = f"des3-{blocks}"
    key, iv, pt = stream("key " + tag, 24), stream("iv " + tag, 8), stream("pt " + tag, 8 * blocks)
    emit("des-ede3-cbc", key, iv, b"", pt, run(Cipher(TripleDES(key), modes.CBC(iv)), pt), b"")

for n, counter in ((1, 0), (63, 1), (64, 1), (65, 7), (200, 0xfffffffe), (1000, 3)):
    tag = f"chacha-{n}"
    key, nonce, pt = stream("key " + tag, 32), stream("nonce " + tag, 12), stream("pt " + tag, n)
    iv = struct.pack("<I", counter) + nonce
    emit("chacha20", key, iv, b"", pt, run(Cipher(algorithms.ChaCha20(key, iv), None), pt), b"")

for n in (0, 1, 15, 16, 17, 31, 32, 33, 64, 100, 1000):
    key, msg = stream(f"poly key {n}", 32), stream(f"poly msg {n}", n)
    emit("poly1305", key, b"", b"", msg, b"", Poly1305.generate_tag(key, msg))
# Keys whose r and s push the accumulator near 2^130 - 5.
for key in (b"\x02" + b"\x00" * 15 + b"\xff" * 16, b"\xff" * 32):
    msg = b"\xff" * 48
    emit("poly1305", key, b"", b"", msg, b"", Poly1305.generate_tag(key, msg))


def openssh_chachapoly(key, seq, aadlen, pt):
    """Payload key: the first 32 bytes; length key: the second 32. The
    original ChaCha20 layout: 8-byte counter, then the 8-byte sequence
    number, which cryptography's 16-byte nonce is."""
    main, length = key[:32], key[32:]
    nonce = struct.pack(">Q", seq)
    def chacha(k, counter, data):
        return run(Cipher(algorithms.ChaCha20(k, struct.pack("<Q", counter) + nonce), None), data)
    poly_key = chacha(main, 0, b"\x00" * 32)
    ct = chacha(length, 0, pt[:aadlen]) + chacha(main, 1, pt[aadlen:])
    return ct, Poly1305.generate_tag(poly_key, ct)


for n, seq, aadlen in ((0, 0, 0), (16, 0, 0), (100, 0, 0), (1000, 0, 0), (4, 7, 4), (68, 3, 4)):
    tag = f"openssh-{n}-{seq}"
    key, pt = stream("key " + tag, 64), stream("pt " + tag, n)
    ct, t = openssh_chachapoly(key, seq, aadlen, pt)
    emit("chacha20-poly1305-openssh", key, struct.pack(">I", seq), bytes([aadlen]), pt, ct, t)

with open(__file__.rsplit("/", 1)[0] + "/cipher_vectors.txt", "w") as f:
    f.write("\n".join(lines) + "\n")
