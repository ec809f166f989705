# SPDX-License-Identifier: MIT
# bash completion for treeform

_treeform() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local opt= value=

  # An option's value: "--hash=sh" stays one word when '=' is no word break;
  # otherwise bash splits it into "--hash" "=" "sh".
  if [[ $cur == --*=* ]]; then
    opt=${cur%%=*} value=${cur#*=}
  elif [[ $cur == = ]]; then
    opt=$prev
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    opt=${COMP_WORDS[COMP_CWORD - 2]} value=$cur
  elif [[ $prev == @(-s|--syntax|-w|--width) ]]; then
    opt=$prev value=$cur
  fi

  local choices=
  case $opt in
    -s | --syntax) choices="advanced hex transport canonical" ;;
    --hash | --raw-hash)
      choices="md5 sha1 sha224 sha256 sha384 sha512 sha512_224 sha512_256 sha3_224 sha3_256
        sha3_384 sha3_512 blake2b blake2s ripemd160 blake3" ;;
    -w | --width) COMPREPLY=(); return ;;
  esac
  if [[ -n $choices ]]; then
    COMPREPLY=($(compgen -W "$choices" -- "$value"))
    # Whole-word form: the completion replaces "--opt=value" as typed.
    [[ $cur == --*=* ]] && COMPREPLY=("${COMPREPLY[@]/#/$opt=}")
    return
  fi

  # treeform reads standard input only: nothing but options to offer.
  COMPREPLY=($(compgen -W "--help --version -V --once --syntax= -s --hash --hash=
    --raw-hash --raw-hash= --width= -w --lock" -- "$cur"))
  if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]]; then
    compopt -o nospace 2>/dev/null
  fi
}
complete -F _treeform treeform
