#!/bin/sh
# SPDX-License-Identifier: MIT
# Memcheck sees branches and memory indexes, not instructions whose time
# depends on their operands. This looks at the built code of the functions
# that take secrets: none may hold a division (div, idiv, whose time grows
# with the operands' size) or a bit test (bt, bts, btr, btc, which compilers
# use for a bit picked by a variable index).
# Usage: no_variable_time_instructions.sh OBJDUMP LIBRARY...
# Every function of the objects in OBJECTS is checked, and the functions in
# FUNCTIONS wherever they are; each one listed must be found.
set -eu
objdump=$1
shift
OBJECTS='bignum_ct.cpp.o base64_secret.cpp.o'
FUNCTIONS='corvane_bignum_set corvane_bignum_from_der corvane_der_get_integer
corvane_rsa_keypair_check corvane_dsa_private_check corvane_dsa_keypair_check
corvane_dsa_private_value_from_der corvane_ecc_key_set_private corvane_ecc_key_to_sexp
corvane_rsa_derive'
for library in "$@"; do
  "$objdump" -d --demangle --no-show-raw-insn "$library"
done | awk -v objects="$OBJECTS" -v functions="$FUNCTIONS" '
  BEGIN {
    n = split(objects, os, " "); for (i = 1; i <= n; i++) object[os[i]] = 1
    n = split(functions, fs, "[ \n]+"); for (i = 1; i <= n; i++) { wanted[fs[i]] = 1; seen[fs[i]] = 0 }
    bad = 0
  }
  / file format / { member = $1; sub(/:$/, "", member); found[member] += 0; checked = 0; next }
  /^[0-9a-f]+ <.*>:$/ {
    name = $0; sub(/^[0-9a-f]+ </, "", name); sub(/>:$/, "", name)
    base = name; sub(/\(.*/, "", base)
    checked = (member in object) || (base in wanted)
    if (member in object) found[member] = 1
    if (base in wanted) seen[base] = 1
    if (checked) count++
    next
  }
  checked && /^ *[0-9a-f]+:\t/ {
    split($0, field, "\t"); split(field[2], word, " "); m = word[1]
    if (m ~ /^i?div[bwlq]?$/ || m ~ /^bt[crs]?[wlq]?$/) {
      printf "%s: %s: %s\n", member, name, field[2]; bad = 1
    }
  }
  END {
    for (m in object) if (!found[m]) { printf "object not found: %s\n", m; bad = 1 }
    for (f in seen) if (!seen[f]) { printf "function not found: %s\n", f; bad = 1 }
    if (!bad) printf "%d functions free of division and bit tests\n", count
    exit bad
  }'
