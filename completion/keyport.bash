# SPDX-License-Identifier: MIT
# bash completion for keyport

_keyport() {
  local cur=${COMP_WORDS[COMP_CWORD]} i
  # After "--" every word is a file.
  for ((i = 1; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == -- ]] && break
  done
  if [[ $cur == --export=* ]]; then
    COMPREPLY=($(compgen -P --export= -W "pkcs8 traditional der openssh" -- "${cur#--export=}"))
    return
  fi
  if [[ $cur == -* ]] && ((i == COMP_CWORD)); then
    COMPREPLY=($(compgen -W "--help --version -V --private-rsa-key --public-rsa-key
      --private-dsa-key --public-key-info --private-key-info --private-ec-key
      --openssh-public-key --encrypted-private-key-info --base-64 -b --export
      --export= --comment= -P --passphrase-file=" -- "$cur"))
    return
  fi
  compopt -o filenames 2>/dev/null
  local IFS=$'\n'
  COMPREPLY=($(compgen -f -- "$cur"))
}
complete -F _keyport keyport
