# SPDX-License-Identifier: MIT
# Runs keyport under gdb up to its exit and searches its writable memory
# for text of the private key it converted: the input's base64 or
# S-expression text and the output's secret bytes. A run that ends with an
# error must leave none behind either. Run as
#   gdb -q -batch -ex 'python KEYPORT="..."; KEYS="..."' -x key_text_at_exit.py
import os
import subprocess
import tempfile

import gdb

gdb.execute("set pagination off")
gdb.execute("set confirm off")
gdb.execute("file " + KEYPORT)
gdb.execute("catch syscall exit_group")
work = tempfile.mkdtemp()
failures = 0


def keyport(args, stdin):
    return subprocess.run([KEYPORT] + args, input=stdin, capture_output=True).stdout


def found_at_exit(args, stdin_path, needles):
    """The needles found in keyport's memory as it exits."""
    out = os.path.join(work, "out")
    redirect = (" < " + stdin_path if stdin_path else "") + " > " + out + " 2> /dev/null"
    try:
        gdb.execute("run " + " ".join(args) + redirect, to_string=True)
    except gdb.error as e:
        # A machine that forbids tracing cannot run this check.
        print("skipped: " + str(e))
        gdb.execute("quit 77")
    inferior = gdb.selected_inferior()
    found = set()
    for line in gdb.execute("info proc mappings", to_string=True).splitlines():
        parts = line.split()
        if len(parts) < 4 or not parts[0].startswith("0x"):
            continue
        name = parts[-1] if len(parts) >= 6 else ""
        start, end = int(parts[0], 16), int(parts[1], 16)
        if ".so" in name or name.startswith("[v") or end - start > 1 << 28:
            continue
        try:
            memory = bytes(inferior.read_memory(start, end - start))
        except gdb.MemoryError:
            continue
        found |= {n for n in needles if n in memory}
    gdb.execute("kill", to_string=True)
    return found


def check(label, args, stdin_path, needles):
    global failures
    assert needles and all(len(n) >= 16 for n in needles), label
    left = found_at_exit(args, stdin_path, needles)
    print(("FAIL " if left else "ok   ") + label + (": " + repr(sorted(left)) if left else ""))
    failures += bool(left)


def after(data, marker, length):
    at = data.index(marker) + len(marker)
    return data[at + 16:at + 16 + length]


pem_path = os.path.join(KEYS, "rsa1024.pem")
pem = open(pem_path, "rb").read()
body_line = pem.splitlines()[4]
sexp = keyport([], pem)
d_bytes = after(sexp, b"(1:d128:", 24)
# The input's text and the written key, when keyport reads PEM.
needles = [body_line[:24], d_bytes]
check("PEM on standard input", [], pem_path, needles)
check("PEM file, then a file that cannot be opened", [pem_path, os.path.join(work, "none")], None,
      needles)

# The S-expression text and the PEM written, when keyport exports.
advanced = os.path.join(work, "key.sexp")
with open(advanced, "wb") as f:
    f.write(b"(private-key(rsa-pkcs1" + sexp[len(b"(11:private-key(9:rsa-pkcs1"):])
written = keyport(["--export"], open(advanced, "rb").read())
export_needles = [after(open(advanced, "rb").read(), b"(1:d128:", 24),
                  written.splitlines()[5][:24]]
check("export from standard input", ["--export"], advanced, export_needles)
broken = os.path.join(work, "broken.sexp")
with open(broken, "wb") as f:
    f.write(open(advanced, "rb").read() + b"(public-key |a|")
check("export ended by a syntax error", ["--export"], broken, export_needles)
# The passphrase an encrypted export is written under, too.
phrase = b"correct horse battery staple"
phrase_file = os.path.join(work, "phrase")
with open(phrase_file, "wb") as f:
    f.write(phrase + b"\n")
check("encrypted export ended by a syntax error", ["--export", "-P", phrase_file], broken,
      export_needles + [phrase])
gdb.execute("quit " + str(1 if failures else 0))
