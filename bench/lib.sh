# SPDX-License-Identifier: MIT
# What the comparison scripts share; sourced, not run.

# The middle of the numbers on standard input, one a line.
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# "ok" when RATIO is within LIMIT, else "MISSED".
verdict() { awk -v r="$1" -v l="$2" 'BEGIN {print (r <= l) ? "ok" : "MISSED"}'; }

# Wall time of one run of COMMAND... with INPUT as standard input, in
# microseconds; output goes to /dev/null.
wall_us() {
  local input=$1 start end
  shift
  start=$(date +%s%N)
  "$@" < "$input" > /dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

# Makes treeform's corpora in DIR with BIN/treeform_corpus: 64 MiB of key
# pairs and of dense key-like data in each input syntax, corpus.SYNTAX and
# corpus.dense.SYNTAX, and reads them into the page cache.
treeform_corpora() {
  local dir=$1 bin=$2 syntax
  for syntax in canonical advanced transport; do
    "$bin/treeform_corpus" "$syntax" 64 > "$dir/corpus.$syntax"
    "$bin/treeform_corpus" "$syntax" 64 dense > "$dir/corpus.dense.$syntax"
    cat "$dir/corpus.$syntax" "$dir/corpus.dense.$syntax" > /dev/null
  done
}

# Prints one row of a ratio table and its verdict, and sets `failed` when
# the ratio is over the limit: LABEL-WIDTH LABEL OURS THEIRS RATIO LIMIT
# REFERENCE, OURS and THEIRS already formatted.
ratio_row() {
  local width=$1 label=$2 ours=$3 theirs=$4 ratio=$5 limit=$6 reference=$7 v
  v=$(verdict "$ratio" "$limit")
  printf "%-${width}s %10s %10s %6s %6s %-7s %s\n" "$label" "$ours" "$theirs" "$ratio" "$limit" "$v" \
    "$reference"
  [[ $v == ok ]] || failed=1
}
