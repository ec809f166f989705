# SPDX-License-Identifier: MIT
# bash completion for digestor

_digestor() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local opt= value=

  # An option's value: "--algorithm=sh" stays one word when '=' is no word
  # break; otherwise bash splits it into "--algorithm" "=" "sh".
  if [[ $cur == --*=* ]]; then
    opt=${cur%%=*} value=${cur#*=}
  elif [[ $cur == = ]]; then
    opt=$prev
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    opt=${COMP_WORDS[COMP_CWORD - 2]} value=$cur
  elif [[ $prev == @(-a|--algorithm|-l|--length|-j|--jobs|--format) ]]; then
    opt=$prev value=$cur
  fi

  case $opt in
    -a | --algorithm)
      # The names come from the digestor being completed, so they always
      # match what it accepts; the fixed list covers a digestor not found.
      local names
      names=$("${COMP_WORDS[0]}" --list 2>/dev/null | awk 'NR > 1 { print $1 }')
      [[ -n $names ]] || names="md5 sha1 sha224 sha256 sha384 sha512 sha512_224
        sha512_256 sha3_224 sha3_256 sha3_384 sha3_512 blake2b blake2s ripemd160 blake3"
      COMPREPLY=($(compgen -W "$names" -- "$value"))
      [[ $cur == --*=* ]] && COMPREPLY=("${COMPREPLY[@]/#/$opt=}")
      return
      ;;
    --format)
      COMPREPLY=($(compgen -W "digestor gnu bsd" -- "$value"))
      [[ $cur == --*=* ]] && COMPREPLY=("${COMPREPLY[@]/#/$opt=}")
      return
      ;;
    -l | --length | -j | --jobs) COMPREPLY=(); return ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "--help --version -V --list --algorithm= -a --length= -l
      --raw --format= --jobs= -j --check -c --quiet --status --strict --warn -w
      --ignore-missing" -- "$cur"))
    if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]]; then
      compopt -o nospace 2>/dev/null
    fi
    return
  fi
  compopt -o filenames 2>/dev/null
  local IFS=$'\n'
  COMPREPLY=($(compgen -f -- "$cur"))
}
complete -F _digestor digestor
