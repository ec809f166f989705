#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every long option a tool accepts must appear in its manual page and be
# offered by its bash completion.
# Usage: options_documented.sh TOOL BINARY SOURCE_DIR
set -u
tool=$1 binary=$2 src=$3
page=$src/man/man1/$tool.1
script=$src/completion/$tool.bash
status=0

# The long options: the tool's getopt_long table, plus any option its help
# text names (in case the table spells a name in a way the pattern misses).
table=$(cat "$src"/tools/"$tool"/*.cpp |
  grep -oE '\{ *"[a-z0-9][a-z0-9-]*" *, *(no_argument|required_argument|optional_argument)' |
  sed -E 's/^\{ *"([^"]*)".*/\1/')
if [[ -z $table ]]; then
  echo "no getopt_long table found in tools/$tool/*.cpp"
  exit 1
fi
from_help=$("$binary" --help 2>/dev/null | grep -oE -- '--[a-z][a-z0-9-]*' | sed 's/^--//')
options=$(printf '%s\n' $table $from_help | sort -u)

# The page's text with roff's hyphen escapes and font changes taken out.
text=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\c//g' "$page")

source "$script"
COMP_WORDS=("$tool" --)
COMP_CWORD=1
COMPREPLY=()
"_$tool"
offered=" ${COMPREPLY[*]} "

for option in $options; do
  if ! grep -qE -- "--$option([^a-z0-9-]|\$)" <<<"$text"; then
    echo "$tool: --$option is not in $page"
    status=1
  fi
  if [[ $offered != *" --$option "* && $offered != *" --$option= "* ]]; then
    echo "$tool: --$option is not offered by $script"
    status=1
  fi
done
exit $status
