#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a fresh prefix and runs the installed tools.
# Usage: install_test.sh BUILD_DIR VERSION TOOL...
build=$1 version=$2
shift 2
source "$(dirname "$0")/common.sh"

prefix=$work/prefix
quietly cmake --install "$build" --prefix "$prefix"

for tool in "$@"; do
  [[ -x $prefix/bin/$tool ]] || fail "bin/$tool not installed"
  [[ -f $prefix/share/man/man1/$tool.1.gz ]] || fail "share/man/man1/$tool.1.gz not installed"
  [[ -f $prefix/share/bash-completion/completions/$tool ]] ||
    fail "share/bash-completion/completions/$tool not installed"
  if [[ $tool == randspout ]]; then
    # No --version: a seeded stream must come out, the same as the built one's.
    got=$("$prefix/bin/randspout" 1 | head -c 16 | od -An -tx1)
    want=$("$build/bin/randspout" 1 | head -c 16 | od -An -tx1)
    [[ -n $got && $got == "$want" ]] || fail "installed randspout 1 gave '$got', want '$want'"
  else
    got=$("$prefix/bin/$tool" --version 2>&1)
    [[ $got == "$tool (corvane $version)" ]] || fail "installed $tool --version gave '$got'"
  fi
done

for file in copyright changelog.gz changelog.Debian.gz; do
  [[ -f $prefix/share/doc/corvane-tools/$file ]] || fail "share/doc/corvane-tools/$file not installed"
done
# Each page uncompresses to its source.
for tool in "$@"; do
  gzip -dc "$prefix/share/man/man1/$tool.1.gz" | cmp -s - "$(dirname "$0")/../../man/man1/$tool.1" ||
    fail "installed $tool.1.gz is not man/man1/$tool.1"
done

# Nothing but the tools, their pages, completions and the copyright and
# changelogs goes into the prefix.
unexpected=$(cd "$prefix" && find . -type f | sort | grep -vE \
  '^\./(bin/[a-z]+|share/man/man1/[a-z]+\.1\.gz|share/bash-completion/completions/[a-z]+|share/doc/corvane-tools/(copyright|changelog(\.Debian)?\.gz))$')
[[ -z $unexpected ]] || fail "unexpected files installed: $unexpected"
exit $status
