#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes bcrypt_pbkdf_vectors.txt: bcrypt_pbkdf outputs, each proved right
by the key files of `ssh-keygen`. Run once (it takes a few minutes); the
tests read the committed output and never run this.

A derived key cannot be read from a key file, so this script carries its own
bcrypt_pbkdf (Blowfish over the digits of pi from corvane/kdf/blowfish_pi.py,
its plain key schedule checked against Python's `cryptography`). For each
case `ssh-keygen -t ed25519 -N PASS -a ROUNDS -Z CIPHER` writes a key; the
salt and rounds come from the file, the derived key and IV decrypt its
private section with `cryptography`, and the two check integers must be
equal. The same code then gives outputs at lengths no cipher asks for.

Each line: rounds, passphrase hex, salt hex, derived bytes hex.
"""
import base64
import hashlib
import os
import struct
import subprocess
import sys
import tempfile

from cryptography.hazmat.decrepit.ciphers.algorithms import Blowfish as ReferenceBlowfish
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../corvane/kdf"))
from blowfish_pi import pi_words  # noqa: E402

PI = pi_words()
M = 0xFFFFFFFF


class Blowfish:
    def __init__(self):
        self.p = PI[:18]
        self.s = [PI[18 + 256 * i:18 + 256 * (i + 1)] for i in range(4)]

    def encipher(self, left, right):
        p, s0, s1, s2, s3 = self.p, *self.s
        left ^= p[0]
        for i in range(1, 17, 2):
            right ^= ((((s0[left >> 24] + s1[(left >> 16) & 255]) & M) ^ s2[(left >> 8) & 255])
                      + s3[left & 255]) & M ^ p[i]
            left ^= ((((s0[right >> 24] + s1[(right >> 16) & 255]) & M) ^ s2[(right >> 8) & 255])
                     + s3[right & 255]) & M ^ p[i + 1]
        return right ^ p[17], left

    @staticmethod
    def words(data):
        """The big-endian words of data taken cyclically, forever."""
        at = 0
        while True:
            w = 0
            for _ in range(4):
                w = (w << 8) | data[at]
                at = (at + 1) % len(data)
            yield w

    def expand(self, data, key):
        k = self.words(key)
        self.p = [x ^ next(k) for x in self.p]
        d = self.words(data) if data else None
        left = right = 0
        # Each encryption already uses the subkeys and boxes written before it.
        slots = [(self.p, i) for i in range(0, 18, 2)]
        slots += [(box, k) for box in self.s for k in range(0, 256, 2)]
        for table, i in slots:
            if d:
                left ^= next(d)
                right ^= next(d)
            left, right = self.encipher(left, right)
            table[i], table[i + 1] = left, right


def check_blowfish():
    for key in [b"\0" * 8, bytes(range(1, 57)), b"key!", b"\xf0\xe1\xd2\xc3\xb4"]:
        ours = Blowfish()
        ours.expand(b"", key)
        block = bytes.fromhex("fedcba9876543210")
        left, right = ours.encipher(*struct.unpack(">II", block))
        e = Cipher(ReferenceBlowfish(key), modes.ECB()).encryptor()
        assert struct.pack(">II", left, right) == e.update(block) + e.finalize(), key


def bcrypt_hash(pass_digest, salt_digest):
    state = Blowfish()
    state.expand(salt_digest, pass_digest)
    for _ in range(64):
        state.expand(b"", salt_digest)
        state.expand(b"", pass_digest)
    words = list(struct.unpack(">8I", b"OxychromaticBlowfishSwatDynamite"))
    for _ in range(64):
        for j in range(0, 8, 2):
            words[j], words[j + 1] = state.encipher(words[j], words[j + 1])
    return struct.pack("<8I", *words)


def bcrypt_pbkdf(passphrase, salt, rounds, length):
    stride = (length + 31) // 32
    per_block = (length + stride - 1) // stride
    pass_digest = hashlib.sha512(passphrase).digest()
    key = bytearray(length)
    for block in range(1, stride + 1):
        t = bcrypt_hash(pass_digest, hashlib.sha512(salt + struct.pack(">I", block)).digest())
        total = bytearray(t)
        for _ in range(1, rounds):
            t = bcrypt_hash(pass_digest, hashlib.sha512(t).digest())
            total = bytearray(a ^ b for a, b in zip(total, t))
        for i in range(per_block):
            at = i * stride + block - 1
            if at >= length:
                break
            key[at] = total[i]
    return bytes(key)


def read_string(data, at):
    n = struct.unpack(">I", data[at:at + 4])[0]
    return data[at + 4:at + 4 + n], at + 4 + n


# cipher: key length, IV length, decryption of the private section
def ctr(key, iv, data, tag):
    d = Cipher(algorithms.AES(key), modes.CTR(iv)).decryptor()
    return d.update(data) + d.finalize()


def gcm(key, iv, data, tag):
    return AESGCM(key).decrypt(iv, data + tag, None)


def chacha(key, iv, data, tag):
    # The payload key is the first half; block counter 1, sequence number 0.
    nonce = struct.pack("<Q", 1) + bytes(8)
    d = Cipher(algorithms.ChaCha20(key[:32], nonce), None).decryptor()
    return d.update(data)


CIPHERS = {
    "aes128-ctr": (16, 16, ctr, 0),
    "aes256-ctr": (32, 16, ctr, 0),
    "aes256-gcm@openssh.com": (32, 12, gcm, 16),
    "chacha20-poly1305@openssh.com": (64, 0, chacha, 16),
}


def from_key_file(tmp, cipher, rounds, passphrase):
    path = tmp + "/id"
    if os.path.exists(path):
        os.remove(path)
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-C", "", "-N", passphrase.decode(),
                    "-a", str(rounds), "-Z", cipher, "-f", path], check=True)
    lines = open(path).read().splitlines()
    blob = base64.b64decode("".join(lines[1:-1]))
    assert blob.startswith(b"openssh-key-v1\0")
    at = len(b"openssh-key-v1\0")
    name, at = read_string(blob, at)
    kdf, at = read_string(blob, at)
    options, at = read_string(blob, at)
    assert name.decode() == cipher and kdf == b"bcrypt"
    salt, o = read_string(options, 0)
    assert struct.unpack(">I", options[o:o + 4])[0] == rounds
    at += 4  # number of keys
    _, at = read_string(blob, at)  # public key
    private, at = read_string(blob, at)
    key_length, iv_length, decrypt, tag_length = CIPHERS[cipher]
    tag = blob[at:at + tag_length]
    derived = bcrypt_pbkdf(passphrase, salt, rounds, key_length + iv_length)
    plain = decrypt(derived[:key_length], derived[key_length:], private, tag)
    check1, check2 = struct.unpack(">II", plain[:8])
    assert check1 == check2, f"{cipher}: the check integers differ"
    return salt, derived


KEY_FILES = [
    ("aes256-ctr", 1, b"secret"),
    ("aes256-ctr", 16, b"correct horse battery staple"),  # the tool's default rounds
    ("aes128-ctr", 2, "caf\u00e9 \U0001f511".encode()),
    ("aes256-gcm@openssh.com", 3, b"a passphrase longer than one SHA-512 block, " * 3),
    ("chacha20-poly1305@openssh.com", 2, b"x"),
]
LENGTHS = [(1, 1), (7, 2), (33, 1), (100, 1), (1024, 1)]


def main():
    check_blowfish()
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for cipher, rounds, passphrase in KEY_FILES:
            salt, derived = from_key_file(tmp, cipher, rounds, passphrase)
            rows.append((rounds, passphrase, salt, derived))
    salt = bytes(range(16))
    for length, rounds in LENGTHS:
        rows.append((rounds, b"secret", salt, bcrypt_pbkdf(b"secret", salt, rounds, length)))
    with open("bcrypt_pbkdf_vectors.txt", "w") as out:
        out.write("# rounds passphrase-hex salt-hex derived-hex\n")
        for rounds, passphrase, salt, derived in rows:
            out.write(f"{rounds} {passphrase.hex()} {salt.hex()} {derived.hex()}\n")


main()
