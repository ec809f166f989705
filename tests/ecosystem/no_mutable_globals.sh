#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a static library defines an object in writable storage (.data
# or .bss, not the read-only-after-relocation .data.rel.ro): such a layer
# would keep state between calls beyond what its callers pass in.
# The sanitizers' own bookkeeping objects (__odr_asan.*, __asan_*) are not
# the library's.
# Usage: no_mutable_globals.sh LIBRARY...
source "$(dirname "$0")/common.sh"
for library in "$@"; do
  found=$(objdump -t "$library" | awk '$3 == "O" && $4 ~ /^\.(data|bss)(\.|$)/ && $4 !~ /^\.data\.rel\.ro/ &&
                                        $NF !~ /^_+(odr_)?asan/ { print $NF }' |
          c++filt | tr "\n" " ")
  [[ -z $found ]] || fail "$(basename "$library") keeps mutable state: $found"
done
exit $status
