#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The completion scripts parse, load without a word on standard error (alone
# and under bash-completion), and complete what each tool accepts.
# Usage: completion_test.sh COMPLETION_DIR [TOOL_BIN_DIR]
dir=$1 bindir=${2:-}
source "$(dirname "$0")/common.sh"

tools=(treeform keyport digestor randspout)
for tool in "${tools[@]}"; do
  script=$dir/$tool.bash
  bash -n "$script" || fail "$script does not parse"
  err=$(bash --norc --noprofile -c 'source "$1" && complete -p "$2" >/dev/null' _ "$script" "$tool" 2>&1) ||
    fail "$script does not register a completion for $tool"
  [[ -z $err ]] || fail "$script: $err"
done

framework=/usr/share/bash-completion/bash_completion
if [[ -r $framework ]]; then
  scripts=()
  for tool in "${tools[@]}"; do scripts+=("$dir/$tool.bash"); done
  err=$(bash --norc --noprofile -c 'source "$1"; shift; for s; do source "$s" || exit 1; done' \
    _ "$framework" "${scripts[@]}" 2>&1)
  [[ -z $err ]] || fail "loading under bash-completion: $err"
fi

for tool in "${tools[@]}"; do
  source "$dir/$tool.bash"
done

# check LINE EXPECTED: completes the last word of LINE (empty when LINE ends
# in a space), as bash splits it, and compares the sorted candidates.
check() {
  local line=$1 expected=$2
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  local command=${COMP_WORDS[0]}
  COMP_WORDS[0]=${3:-$command}
  COMPREPLY=()
  "_${command##*/}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
  [[ $got == "$expected" ]] || fail "'$line': got '$got', want '$expected'"
}

# With '=' a word break, bash hands "--hash=sh" over as "--hash" "=" "sh";
# otherwise as one word.
check 'treeform --sy' '--syntax='
check 'treeform -s ' 'advanced canonical hex transport'
check 'treeform --syntax t' 'transport'
check 'treeform --syntax=t' '--syntax=transport'
check 'treeform --hash = sha5' 'sha512 sha512_224 sha512_256'
check 'treeform --hash = sha3_' 'sha3_224 sha3_256 sha3_384 sha3_512'
check 'treeform --raw-hash=m' '--raw-hash=md5'
check 'treeform -w ' ''
check 'treeform --l' '--lock'

check 'keyport --pri' '--private-dsa-key --private-ec-key --private-key-info --private-rsa-key'
check 'randspout ' ''

cd "$work" || exit 1
touch key.pem other.iso ./-k.pem
check 'keyport k' 'key.pem'
check 'keyport -- -' '-k.pem'
check 'digestor -a sha256 o' 'other.iso'
check 'digestor -l ' ''
check 'digestor --r' '--raw'
check 'digestor --format=g' '--format=gnu'
check 'digestor --format ' 'bsd digestor gnu'
check 'digestor -j ' ''
check 'digestor --st' '--status --strict'
# Without a digestor to ask, the names known when the script was written.
check 'digestor -a sha3_' 'sha3_224 sha3_256 sha3_384 sha3_512' "$work/none/digestor"
check 'digestor --algorithm = blake' 'blake2b blake2s blake3' "$work/none/digestor"
check 'digestor --algorithm=r' '--algorithm=ripemd160' "$work/none/digestor"
# With one, exactly the names its --list prints.
if [[ -n $bindir && -x $bindir/digestor ]]; then
  names=$("$bindir/digestor" --list | awk 'NR > 1 { print $1 }' | sort | xargs)
  check 'digestor -a ' "$names" "$bindir/digestor"
  # treeform's --hash takes every hash of the same library.
  check 'treeform --hash =' "$names"
fi
exit $status
