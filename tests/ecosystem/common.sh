# SPDX-License-Identifier: MIT
# Shared by the shell tests: failure reporting and a scratch directory.
set -u
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a command with its output kept aside; shows it and stops the test
# when the command fails.
quietly() {
  "$@" >"$work/log" 2>&1 || {
    cat "$work/log"
    exit 1
  }
}
