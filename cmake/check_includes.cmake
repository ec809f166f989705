# SPDX-License-Identifier: MIT
# Build step behind corvane_check_includes (layers.cmake): fails when a file
# includes a header of the repository that its layer may not use.
#   cmake -DLIST_FILE=... -DSOURCE_DIR=... -DSTAMP=... -P check_includes.cmake
# LIST_FILE sets CHECK_TARGET, CHECK_FILES (the files checked) and
# CHECK_ALLOWED (the headers they may include, or folders ending in "/" whose
# headers they may include), all as paths are included.
cmake_minimum_required(VERSION 3.25)
include(${LIST_FILE})

set(errors)
foreach(file IN LISTS CHECK_FILES)
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    # Only the repository's own headers are layered; these start with a
    # top-level directory of the tree.
    string(REGEX MATCH "^[a-z]+/" top "${header}")
    if(NOT top OR NOT IS_DIRECTORY ${SOURCE_DIR}/${top})
      continue()
    endif()
    set(allowed NO)
    foreach(entry IN LISTS CHECK_ALLOWED)
      if(entry MATCHES "/$")
        string(FIND "${header}" "${entry}" at)
        if(at EQUAL 0)
          set(allowed YES)
          break()
        endif()
      elseif(header STREQUAL entry)
        set(allowed YES)
        break()
      endif()
    endforeach()
    if(NOT allowed)
      list(APPEND errors "${file} includes ${header}, which ${CHECK_TARGET} may not use")
    endif()
  endforeach()
endforeach()

if(errors)
  list(JOIN errors "\n  " text)
  message(FATAL_ERROR "Include across layers:\n  ${text}\n"
                      "A layer uses only the layers named after USES in its CMakeLists.txt.")
endif()
file(TOUCH ${STAMP})
