#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes, once, the elliptic-curve, Ed25519, X25519 and OpenSSH key fixtures
in this directory, and beside each key the S-expression keyport must write
for it (NAME.sexp), computed here from the key's numbers as the key library
reports them, not by keyport. The tests read the files; they never run this
script, and running it again makes new keys.

Keys come from Python's `cryptography` and from `openssl genpkey`; the
containers that neither writes (PKCS#8 version 1 with its public key, a
compressed point, several keys in one OpenSSH file, broken OpenSSH files)
are put together here from the parts those tools wrote.

    tests/data/keys/curves/make_curve_keys.py [--put-together-only] [OUTDIR]
"""
import base64
import os
import struct
import subprocess
import sys

from cryptography.hazmat.primitives import serialization as ser
from cryptography.hazmat.primitives.asymmetric import dsa, ec, ed25519, rsa, x25519

# --put-together-only: only the files put together here (OpenSSH files and
# broken keys), from the keys already in OUTDIR, which it leaves as they are.
put_together_only = "--put-together-only" in sys.argv[1:]
args = [a for a in sys.argv[1:] if a != "--put-together-only"]
out = args[0] if args else os.path.dirname(os.path.abspath(__file__))
os.makedirs(out, exist_ok=True)


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


# --- canonical S-expressions ------------------------------------------------

def atom(b):
    if isinstance(b, str):
        b = b.encode()
    return str(len(b)).encode() + b":" + b


def key_sexp(kind, algorithm, fields):
    return (b"(" + atom(kind) + b"(" + atom(algorithm) +
            b"".join(b"(" + atom(n) + atom(v) + b")" for n, v in fields) + b"))")


def minimal(x):
    """A positive integer's minimal two's-complement big-endian bytes."""
    return x.to_bytes(x.bit_length() // 8 + 1, "big")


CURVES = {  # cryptography's curve, keyport's name, SSH name, OID contents
    "p256": (ec.SECP256R1(), "NIST P-256", "nistp256", "2a8648ce3d030107"),
    "p384": (ec.SECP384R1(), "NIST P-384", "nistp384", "2b81040022"),
    "p521": (ec.SECP521R1(), "NIST P-521", "nistp521", "2b81040023"),
    "secp256k1": (ec.SECP256K1(), "secp256k1", None, "2b8104000a"),
}


def ec_point(pub):
    return pub.public_bytes(ser.Encoding.X962, ser.PublicFormat.UncompressedPoint)


def ec_sexp(name, key, private):
    curve_name = CURVES[name][1]
    pub = key.public_key() if private else key
    fields = [("curve", curve_name), ("q", ec_point(pub))]
    if private:
        fields.append(("d", minimal(key.private_numbers().private_value)))
    return key_sexp("private-key" if private else "public-key", "ecc", fields)


def raw_public(pub):
    return pub.public_bytes(ser.Encoding.Raw, ser.PublicFormat.Raw)


def raw_private(key):
    return key.private_bytes(ser.Encoding.Raw, ser.PrivateFormat.Raw, ser.NoEncryption())


def curve25519_sexp(key, private, edwards):
    pub = key.public_key() if private else key
    fields = [("curve", "Ed25519" if edwards else "Curve25519"),
              ("flags", "eddsa" if edwards else "djb-tweak"), ("q", b"\x40" + raw_public(pub))]
    if private:
        fields.append(("d", raw_private(key)))
    return key_sexp("private-key" if private else "public-key", "ecc", fields)


def rsa_sexp(key, private):
    if not private:
        n = key.public_numbers()
        return key_sexp("public-key", "rsa-pkcs1", [("n", minimal(n.n)), ("e", minimal(n.e))])
    k = key.private_numbers()
    pn = k.public_numbers
    return key_sexp("private-key", "rsa-pkcs1", [
        ("n", minimal(pn.n)), ("e", minimal(pn.e)), ("d", minimal(k.d)), ("p", minimal(k.p)),
        ("q", minimal(k.q)), ("a", minimal(k.d % (k.p - 1))), ("b", minimal(k.d % (k.q - 1))),
        ("c", minimal(k.iqmp))])


def dsa_sexp(key, private):
    k = key.private_numbers() if private else None
    pub = k.public_numbers if private else key.public_numbers()
    pr = pub.parameter_numbers
    fields = [("p", minimal(pr.p)), ("q", minimal(pr.q)), ("g", minimal(pr.g)),
              ("y", minimal(pub.y))]
    if private:
        fields.append(("x", minimal(k.x)))
    return key_sexp("private-key" if private else "public-key", "dsa", fields)


# --- DER and PEM, for the containers put together here ------------------------

def tlv(tag, contents):
    n = len(contents)
    if n < 0x80:
        length = bytes([n])
    else:
        octets = n.to_bytes((n.bit_length() + 7) // 8, "big")
        length = bytes([0x80 | len(octets)]) + octets
    return bytes([tag]) + length + contents


def pem(label, der):
    body = base64.encodebytes(der).replace(b"\n", b"")
    lines = [body[i:i + 64] for i in range(0, len(body), 64)]
    return (b"-----BEGIN " + label + b"-----\n" + b"\n".join(lines) + b"\n-----END " + label +
            b"-----\n")


def unpem(text):
    lines = text.strip().split(b"\n")
    return base64.b64decode(b"".join(lines[1:-1]))


def fixture(name, data, sexp):
    write(name, data)
    write(os.path.splitext(name)[0] + ".sexp", sexp)


def pkcs8_v1(der_v0, public_bits):
    """A PKCS#8 version 0 key rewritten as version 1 with its [1] public key."""
    assert der_v0[0] == 0x30
    # Skip the outer header, then the INTEGER 0.
    i = 2 if der_v0[1] < 0x80 else 2 + (der_v0[1] & 0x7f)
    inner = der_v0[i:]
    assert inner[:3] == b"\x02\x01\x00"
    return tlv(0x30, b"\x02\x01\x01" + inner[3:] + tlv(0x81, b"\x00" + public_bits))


def pkcs8_and_spki(base, key, public_bits, priv_sexp, pub_sexp):
    """The key as PKCS#8 (version 0 in PEM and DER, version 1 with its public
    key in DER) and its public key as SubjectPublicKeyInfo."""
    p8 = key.private_bytes(ser.Encoding.DER, ser.PrivateFormat.PKCS8, ser.NoEncryption())
    fixture(f"{base}-pkcs8.pem", pem(b"PRIVATE KEY", p8), priv_sexp)
    fixture(f"{base}-pkcs8.der", p8, priv_sexp)
    fixture(f"{base}-pkcs8v1.der", pkcs8_v1(p8, public_bits), priv_sexp)
    spki = key.public_key().public_bytes(ser.Encoding.DER, ser.PublicFormat.SubjectPublicKeyInfo)
    fixture(f"{base}-spki.pem", pem(b"PUBLIC KEY", spki), pub_sexp)
    fixture(f"{base}-spki.der", spki, pub_sexp)


def make_keys():
    """The keys themselves, from cryptography and openssl, each with its S-expression."""
    # --- elliptic curves ------------------------------------------------------------

    for name, (curve, _, ssh_name, oid) in CURVES.items():
        key = ec.generate_private_key(curve)
        pub = key.public_key()
        priv_sexp, pub_sexp = ec_sexp(name, key, True), ec_sexp(name, pub, False)
        nopass = ser.NoEncryption()
        sec1 = key.private_bytes(ser.Encoding.DER, ser.PrivateFormat.TraditionalOpenSSL, nopass)
        fixture(f"ec-{name}-sec1.pem", pem(b"EC PRIVATE KEY", sec1), priv_sexp)
        fixture(f"ec-{name}-sec1.der", sec1, priv_sexp)
        pkcs8_and_spki(f"ec-{name}", key, ec_point(pub), priv_sexp, pub_sexp)
        compressed = pub.public_bytes(ser.Encoding.X962, ser.PublicFormat.CompressedPoint)
        algorithm = tlv(0x30, tlv(0x06, bytes.fromhex("2a8648ce3d0201")) +
                        tlv(0x06, bytes.fromhex(oid)))
        fixture(f"ec-{name}-spki-compressed.der", tlv(0x30, algorithm + tlv(0x03, b"\0" + compressed)),
                pub_sexp)
        if ssh_name:
            fixture(f"ec-{name}-openssh.pem",
                    key.private_bytes(ser.Encoding.PEM, ser.PrivateFormat.OpenSSH, nopass), priv_sexp)
            fixture(f"ec-{name}-authorized.pub",
                    pub.public_bytes(ser.Encoding.OpenSSH, ser.PublicFormat.OpenSSH) + b" ec@host\n",
                    pub_sexp)

    # --- Ed25519 and X25519: one key of each from cryptography, one from openssl -----

    for kind, edwards, module in (("ed25519", True, ed25519.Ed25519PrivateKey),
                                  ("x25519", False, x25519.X25519PrivateKey)):
        generated = subprocess.run(["openssl", "genpkey", "-algorithm", kind.upper()],
                                   check=True, capture_output=True).stdout
        for source, key in (("py", module.generate()),
                            ("openssl", ser.load_pem_private_key(generated, None))):
            pub = key.public_key()
            priv_sexp = curve25519_sexp(key, True, edwards)
            pub_sexp = curve25519_sexp(pub, False, edwards)
            base = f"{kind}-{source}"
            pkcs8_and_spki(base, key, raw_public(pub), priv_sexp, pub_sexp)
            if edwards and source == "py":
                fixture(f"{base}-openssh.pem",
                        key.private_bytes(ser.Encoding.PEM, ser.PrivateFormat.OpenSSH,
                                          ser.NoEncryption()), priv_sexp)
                fixture(f"{base}-authorized.pub",
                        pub.public_bytes(ser.Encoding.OpenSSH, ser.PublicFormat.OpenSSH) + b"\n",
                        pub_sexp)

    # --- OpenSSH RSA and DSA keys ------------------------------------------------------

    rsa_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    dsa_key = dsa.generate_private_key(key_size=1024)
    for name, key, sexp in (("rsa", rsa_key, rsa_sexp), ("dsa", dsa_key, dsa_sexp)):
        fixture(f"{name}-openssh.pem",
                key.private_bytes(ser.Encoding.PEM, ser.PrivateFormat.OpenSSH, ser.NoEncryption()),
                sexp(key, True))
        fixture(f"{name}-authorized.pub",
                key.public_key().public_bytes(ser.Encoding.OpenSSH, ser.PublicFormat.OpenSSH) + b"\n",
                sexp(key.public_key(), False))


if not put_together_only:
    make_keys()

# --- OpenSSH files put together here ---------------------------------------------

def string(b):
    return struct.pack(">I", len(b)) + b


def mpint(x):
    return string(minimal(x) if x else b"")


def parse_openssh(text):
    """The parts of a one-key unencrypted file: (public blob, private key fields
    with their type and comment)."""
    data = unpem(text)
    magic = b"openssh-key-v1\0"
    assert data.startswith(magic)
    pos = len(magic)

    def take():
        nonlocal pos
        (n,) = struct.unpack(">I", data[pos:pos + 4])
        s = data[pos + 4:pos + 4 + n]
        pos += 4 + n
        return s

    assert take() == b"none" and take() == b"none" and take() == b""
    (count,) = struct.unpack(">I", data[pos:pos + 4])
    pos += 4
    assert count == 1
    blob = take()
    section = take()
    (check,) = struct.unpack(">I", section[:4])
    body = section[8:]
    pad = body[-1] if body and body[-1] < 8 and body.endswith(bytes(range(1, body[-1] + 1))) else 0
    return blob, body[:len(body) - pad], check


def openssh_file(blobs, keys, check1=0x01020304, check2=0x01020304, padding=None, cipher=b"none",
                 kdf=b"none"):
    section = struct.pack(">II", check1, check2) + b"".join(keys)
    if padding is None:
        padding = bytes(range(1, 1 + (-len(section)) % 8))
    section += padding
    data = (b"openssh-key-v1\0" + string(cipher) + string(kdf) + string(b"") +
            struct.pack(">I", len(blobs)) + b"".join(string(b) for b in blobs) + string(section))
    return pem(b"OPENSSH PRIVATE KEY", data)


parts = {}
for name in ("ed25519-py", "ec-p256", "ec-p384", "ec-p521", "rsa", "dsa"):
    with open(os.path.join(out, f"{name}-openssh.pem"), "rb") as f:
        parts[name] = parse_openssh(f.read())


def sexp_of(name):
    with open(os.path.join(out, f"{name}-openssh.sexp"), "rb") as f:
        return f.read()


# Every key type in one file, in this order.
order = ["ed25519-py", "ec-p256", "rsa", "dsa", "ec-p384", "ec-p521"]
fixture("many-openssh.pem", openssh_file([parts[n][0] for n in order], [parts[n][1] for n in order]),
        b"".join(sexp_of(n) for n in order))

# Broken files, each from the Ed25519 key, named by what is wrong; the tests
# hold the message each gives.
blob, key, _ = parts["ed25519-py"]
other_blob = parts["ec-p256"][0]
seed_key = bytearray(key)
# The key's fields: type, public key, then seed || public key, then comment.
t = 4 + struct.unpack(">I", key[:4])[0]
pub_at = t + 4
priv_at = pub_at + 32 + 4
seed_key[priv_at] ^= 1  # another seed: its public key is another
twisted_pub = bytearray(key)
twisted_pub[priv_at + 32] ^= 1  # the copy of the public key after the seed differs
# The right padding with its last byte changed (a whole block of it where
# the key ends on a block).
pad_length = (-(8 + len(key))) % 8 or 8
bad_padding = bytes(range(1, pad_length)) + b"\x00"
broken = {
    "check": openssh_file([blob], [key], check2=0x01020305),
    "padding": openssh_file([blob], [key], padding=bad_padding),
    "cipher": openssh_file([blob], [key], cipher=b"aes256-ctr", kdf=b"bcrypt"),
    "seed": openssh_file([blob], [bytes(seed_key)]),
    "copy": openssh_file([blob], [bytes(twisted_pub)]),
    "blob": openssh_file([other_blob], [key]),
    "count": openssh_file([blob, blob], [key]),
    "truncated": openssh_file([blob], [key[:priv_at + 10]]),
}


# Broken files of the other key types, each failing one check of its own.
def fields(b):
    """The strings (mpints too) one after another in `b`."""
    out, pos = [], 0
    while pos < len(b):
        (n,) = struct.unpack(">I", b[pos:pos + 4])
        out.append(b[pos + 4:pos + 4 + n])
        pos += 4 + n
    return out


def joined(parts):
    return b"".join(string(p) for p in parts)


def number(b):
    return int.from_bytes(b, "big")


def one_key_file(blob_fields, key_fields):
    return openssh_file([joined(blob_fields)], [joined(key_fields)])


# DSA: type, p, q, g, y, x, comment.
dsa_blob, dsa_body, _ = parts["dsa"]
t, p, q, g, y, x, comment = fields(dsa_body)
P, Q, G = number(p), number(q), number(g)
# y of x + 1 in the file's public key and in the private key alike: only
# y = g^x mod p tells them apart.
other_y = minimal(number(y) * G % P)
broken["dsa-pair"] = one_key_file([t, p, q, g, other_y], [t, p, q, g, other_y, x, comment])
# x + q gives the same y: only x < q refuses it.
broken["dsa-x"] = one_key_file(fields(dsa_blob), [t, p, q, g, y, minimal(number(x) + Q), comment])

# ECDSA: type, curve name, Q (the file's public key too), d, comment. The
# type names P-256, the curve name another curve.
ec_blob, ec_body, _ = parts["ec-p256"]
t, name, point, d, comment = fields(ec_body)
assert name == b"nistp256"
broken["ecdsa-curve"] = one_key_file(fields(ec_blob), [t, b"nistp384", point, d, comment])
broken["ecdsa-blob-curve"] = one_key_file([t, b"nistp384", point], [t, name, point, d, comment])
write("broken-ecdsa-curve-authorized.pub",
      t + b" " + base64.b64encode(joined([t, b"nistp384", point])) + b"\n")

# RSA: type, n, e, d, q^-1 mod p, p, q, comment; a prime of 1.
rsa_blob, rsa_body, _ = parts["rsa"]
t, n, e, d, iqmp, p, q, comment = fields(rsa_body)
broken["rsa-p"] = one_key_file(fields(rsa_blob), [t, n, e, d, iqmp, minimal(1), q, comment])
broken["rsa-q"] = one_key_file(fields(rsa_blob), [t, n, e, d, iqmp, p, minimal(1), comment])

# A key type that is read nowhere, in the private section.
t, *rest = fields(key)
broken["algorithm"] = one_key_file(fields(blob), [b"ssh-ed448", *rest])

# RSA and DSA keys broken in one rule each, in every container of a private
# key: keyport checks such keys whole. The numbers are the OpenSSH keys'.
def der_int(x):
    return tlv(0x02, minimal(x))


def der_seq(*parts):
    return tlv(0x30, b"".join(parts))


def pkcs8(oid_hex, params, key):
    algorithm = der_seq(tlv(0x06, bytes.fromhex(oid_hex)), params)
    return der_seq(der_int(0), algorithm, tlv(0x04, key))


t, n, e, d, iqmp, p, q, comment = fields(rsa_body)
RSA = dict(n=number(n), e=number(e), d=number(d), p=number(p), q=number(q), c=number(iqmp))
RSA["a"], RSA["b"] = RSA["d"] % (RSA["p"] - 1), RSA["d"] % (RSA["q"] - 1)


def rsa_files(rule, k, openssh=True):
    numbers = [k[x] for x in "nedpqabc"]
    pkcs1 = der_seq(der_int(0), *(der_int(x) for x in numbers))
    write(f"broken-rsa-{rule}-pkcs1.der", pkcs1)
    write(f"broken-rsa-{rule}-pkcs8.der",
          pkcs8("2a864886f70d010101", tlv(0x05, b""), pkcs1))
    if openssh:
        blob_fields = [t, minimal(k["e"]), minimal(k["n"])]
        key_fields = [t] + [minimal(k[x]) for x in "nedcpq"] + [comment]
        broken[f"rsa-{rule}"] = one_key_file(blob_fields, key_fields)


def changed(base, **values):
    k = dict(base, **values)
    if "d" in values:  # a and b follow d, so that only e d = 1 fails
        k["a"], k["b"] = k["d"] % (k["p"] - 1), k["d"] % (k["q"] - 1)
    return k


assert (RSA["c"] + 1) < RSA["p"]
rsa_files("n", changed(RSA, n=RSA["n"] + 2))
rsa_files("d", changed(RSA, d=RSA["d"] + 2))
rsa_files("a", changed(RSA, a=RSA["a"] + 1), openssh=False)  # OpenSSH files hold no a or b
rsa_files("b", changed(RSA, b=RSA["b"] + 1), openssh=False)
rsa_files("c", changed(RSA, c=RSA["c"] + 1))
rsa_files("p1", changed(RSA, p=1), openssh=False)  # as rsa-p above
rsa_files("e-even", changed(RSA, e=RSA["e"] + 1))
rsa_files("e-one", changed(RSA, e=1))

t, p, q, g, y, x, comment = fields(dsa_body)
DSA = dict(p=number(p), q=number(q), g=number(g), y=number(y), x=number(x))


def dsa_files(rule, k, openssh=True):
    pqgy = [der_int(k[v]) for v in "pqgy"]
    write(f"broken-dsa-{rule}-openssl.der", der_seq(der_int(0), *pqgy, der_int(k["x"])))
    write(f"broken-dsa-{rule}-pkcs8.der",
          pkcs8("2a8648ce380401", der_seq(*pqgy[:3]), der_int(k["x"])))
    if openssh:
        public = [t] + [minimal(k[v]) for v in "pqgy"]
        broken[f"dsa-{rule}"] = one_key_file(public, public + [minimal(k["x"]), comment])


dsa_files("g1", dict(DSA, g=1, y=1))
dsa_files("gp", dict(DSA, g=DSA["p"], y=1))  # y = p^x mod p would be 0, no key number
dsa_files("q", dict(DSA, q=DSA["q"] + 2))
dsa_files("x-q", dict(DSA, x=DSA["x"] + DSA["q"]), openssh=False)  # as dsa-x above
# y is not g^x: only the OpenSSL layout stores y beside x (OpenSSH's is dsa-pair
# above; PKCS#8 holds no y).
write("broken-dsa-y-openssl.der",
      der_seq(der_int(0), *(der_int(DSA[v]) for v in "pqg"), der_int(DSA["y"] + 1),
              der_int(DSA["x"])))

for what, text in broken.items():
    write(f"broken-{what}-openssh.pem", text)
