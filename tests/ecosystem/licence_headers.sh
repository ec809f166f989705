#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a source file lacks the licence identifier in its first lines:
# the package's copyright file covers every file, so each one says so too.
# Usage: licence_headers.sh SOURCE_DIR
source "$(dirname "$0")/common.sh"
cd "$1" || exit 1
patterns=('*.cpp' '*.h' '*.sh' '*.py' '*.bash' '*.cmake' '*.cmake.in' 'CMakeLists.txt' '*/CMakeLists.txt')
if [[ -d .git || -f .git ]]; then
  files=$(git ls-files -- "${patterns[@]}")
else
  files=$(find . -path './build*' -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.sh' \
            -o -name '*.py' -o -name '*.bash' -o -name '*.cmake' -o -name '*.cmake.in' \
            -o -name CMakeLists.txt \) -print)
fi
[[ -n $files ]] || fail "no source files found under $1"
while IFS= read -r file; do
  head -n 3 "$file" | grep -q 'SPDX-License-Identifier: MIT' || fail "$file: no licence identifier"
done <<<"$files"
exit $status
