#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes pem_kdf_vectors.txt: the key and IV that `openssl enc -P -md md5`
derives (one MD5 iteration, an 8-byte salt) for the ciphers of the legacy
PEM encryption. Run once; the tests read the committed output and never run
this.

Each line: cipher, passphrase hex ("-" for empty), salt hex, key || IV hex.
"""
import subprocess
import tempfile

CIPHERS = ["aes-128-cbc", "aes-192-cbc", "aes-256-cbc", "des-ede3-cbc"]
PASSPHRASES = [b"secret", b"", "caf\u00e9 \U0001f511".encode(), b"a long passphrase. " * 6]
SALTS = ["0001020304050607", "f0e1d2c3b4a59687"]


def derive(cipher, passphrase, salt, tmp):
    if passphrase:
        with open(tmp + "/pass", "wb") as f:
            f.write(passphrase)
        source = "file:" + tmp + "/pass"
    else:
        source = "pass:"
    out = subprocess.run(["openssl", "enc", "-P", "-md", "md5", "-" + cipher, "-S", salt,
                          "-pass", source], check=True, capture_output=True, text=True).stdout
    fields = dict(line.replace(" ", "").split("=", 1) for line in out.splitlines() if "=" in line)
    assert fields["salt"].lower() == salt
    return fields["key"].lower() + fields["iv"].lower()


def main():
    with tempfile.TemporaryDirectory() as tmp, open("pem_kdf_vectors.txt", "w") as out:
        out.write("# cipher passphrase-hex salt-hex key||iv-hex\n")
        for cipher in CIPHERS:
            for p in PASSPHRASES:
                for salt in SALTS:
                    out.write(f"{cipher} {p.hex() or '-'} {salt} {derive(cipher, p, salt, tmp)}\n")


main()
