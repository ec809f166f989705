#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The layer checks themselves (cmake/layers.cmake, cmake/check_includes.cmake)
# each fail with their own message: an include across layers, a file in no
# list, a listed file outside its layer's folder. Each runs on a scratch
# tree of a few empty files; a check that let its fault pass, or said
# something else, fails this test.
# Usage: layer_checks.sh CMAKE SOURCE_DIR
source "$(dirname "$0")/common.sh"
cmake=$1
cmake_dir=$2/cmake

# Whether the output of the last step holds the message (fixed text, one
# line of it, as CMake indents it).
says() {
  grep -qF -- "$1" "$work/out" || {
    fail "$2: no \"$1\" in:"
    cat "$work/out"
  }
}

# --- the include check, as the build step runs it --------------------------
mkdir -p "$work/src/tools/keyport" "$work/src/tools/sexp"
printf '#include "tools/sexp/parse.h"\n#include <cstdio>\n' >"$work/src/tools/keyport/across.cpp"
printf '#include "tools/keyport/keyport.h"\n' >"$work/src/tools/keyport/within.cpp"
include_check() {  # FILE: runs the check of keyportlib's rule over FILE
  printf 'set(CHECK_TARGET keyportlib)\nset(CHECK_FILES "%s")\nset(CHECK_ALLOWED "tools/keyport/")\n' \
    "$1" >"$work/list.cmake"
  rm -f "$work/stamp"
  "$cmake" -DLIST_FILE="$work/list.cmake" -DSOURCE_DIR="$work/src" -DSTAMP="$work/stamp" \
    -P "$cmake_dir/check_includes.cmake" >"$work/out" 2>&1
}
if include_check tools/keyport/across.cpp; then fail "an include across layers passed"; fi
says "Include across layers:" "include across layers"
says "tools/keyport/across.cpp includes tools/sexp/parse.h, which keyportlib may not use" \
  "include across layers"
[[ -e $work/stamp ]] && fail "a failed include check left its stamp"
include_check tools/keyport/within.cpp || fail "an include within the layer was refused"
[[ -e $work/stamp ]] || fail "a passed include check left no stamp"

# --- the layout checks, as configuring runs them ----------------------------
# A scratch project with one layer over corvane/; `$1` is the layer's list.
configure() {
  rm -rf "$work/p"
  mkdir -p "$work/p/corvane" "$work/p/ostrand"
  touch "$work/p/corvane/a.h" "$work/p/corvane/b.h" "$work/p/ostrand/x.h"
  printf '%s\n' "cmake_minimum_required(VERSION 3.25)" "project(scratch LANGUAGES NONE)" \
    "include($cmake_dir/layers.cmake)" "corvane_layer(scratch DIR corvane FILES $1)" \
    "corvane_check_layout()" >"$work/p/CMakeLists.txt"
  "$cmake" -S "$work/p" -B "$work/p/build" >"$work/out" 2>&1
}
if configure "corvane/a.h"; then fail "a file in no list passed"; fi
says "In no layer, program or test list of the CMakeLists.txt files:" "file in no list"
says "  corvane/b.h" "file in no list"
if configure "corvane/a.h corvane/b.h ostrand/x.h"; then fail "a file outside its folder passed"; fi
says "ostrand/x.h is listed for scratch, whose files lie under corvane/." "file outside its folder"
exit $status
