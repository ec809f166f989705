# SPDX-License-Identifier: MIT
# bash completion for randspout

# The one argument is a seed, a number: there is nothing to offer, and file
# names would be wrong.
_randspout() {
  COMPREPLY=()
}
complete -F _randspout randspout
