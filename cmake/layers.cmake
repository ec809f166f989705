# SPDX-License-Identifier: MIT
# Layers: each is one static library with the files listed for it. A file of
# a layer may include the headers of its own layer and of the layers it USES,
# and no other header of the repository; check_includes.cmake enforces this
# before the layer is compiled, so a stray include fails the build.
#
#   corvane_layer(NAME [USES LAYER...] FILES FILE... [GENERATED FILE...])
#   corvane_program(NAME [USES LAYER...] FILES FILE...)
#   corvane_test(FILE [USES LAYER...])
#
# FILES are paths under the source tree, GENERATED paths under
# ${CORVANE_GENERATED_DIR}; both as the code includes them. Every source and
# header under crypto/ and tools/, and (when the tests are built) every test
# under tests/unit and tests/blackbox, must be named in a list
# (corvane_check_layout).

set(CORVANE_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(CORVANE_CHECK_INCLUDES ${CMAKE_CURRENT_LIST_DIR}/check_includes.cmake)
set_property(GLOBAL PROPERTY CORVANE_LISTED_FILES "")

# Adds the include check of `target` over `files`, which may include
# `allowed` (paths as included).
function(corvane_check_includes target files allowed)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/includes/${target}.stamp)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/includes/${target}.cmake)
  file(WRITE ${list_file}.in "set(CHECK_TARGET ${target})\nset(CHECK_FILES \"${files}\")\n"
             "set(CHECK_ALLOWED \"${allowed}\")\n")
  configure_file(${list_file}.in ${list_file} COPYONLY)
  list(TRANSFORM files PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE paths)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DLIST_FILE=${list_file} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
            -DSTAMP=${stamp} -P ${CORVANE_CHECK_INCLUDES}
    DEPENDS ${paths} ${list_file} ${CORVANE_CHECK_INCLUDES}
    COMMENT "Checking the includes of ${target}"
    VERBATIM)
  add_custom_target(${target}_includes DEPENDS ${stamp})
  add_dependencies(${target} ${target}_includes)
endfunction()

# The headers `layers` offer, as included.
function(corvane_layer_headers out)
  set(headers)
  foreach(layer IN LISTS ARGN)
    get_property(files GLOBAL PROPERTY CORVANE_LAYER_${layer})
    list(APPEND headers ${files})
  endforeach()
  set(${out} ${headers} PARENT_SCOPE)
endfunction()

function(corvane_note_listed)
  set_property(GLOBAL APPEND PROPERTY CORVANE_LISTED_FILES ${ARGN})
endfunction()

function(corvane_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 L "" "" "USES;FILES;GENERATED")
  list(TRANSFORM L_FILES PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  list(TRANSFORM L_GENERATED PREPEND ${CORVANE_GENERATED_DIR}/ OUTPUT_VARIABLE generated)
  add_library(${name} STATIC ${sources} ${generated})
  target_link_libraries(${name} PUBLIC ${L_USES})
  if(L_GENERATED)
    target_include_directories(${name} PUBLIC ${CORVANE_GENERATED_DIR})
  endif()
  set_property(GLOBAL PROPERTY CORVANE_LAYER_${name} ${L_FILES} ${L_GENERATED})
  # The sources alone, for builds that compile the layer again (fuzz/).
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  set_property(GLOBAL PROPERTY CORVANE_LAYER_SOURCES_${name} ${sources})
  corvane_note_listed(${L_FILES})
  corvane_layer_headers(allowed ${name} ${L_USES})
  corvane_check_includes(${name} "${L_FILES}" "${allowed}")
endfunction()

# A program: its own sources, linked with the layers it uses.
function(corvane_program name)
  cmake_parse_arguments(PARSE_ARGV 1 P "" "" "USES;FILES")
  list(TRANSFORM P_FILES PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${P_USES})
  set_property(GLOBAL APPEND PROPERTY CORVANE_PROGRAMS ${name})
  corvane_note_listed(${P_FILES})
  corvane_layer_headers(allowed ${P_USES})
  corvane_check_includes(${name} "${P_FILES}" "${allowed}")
endfunction()

# Fails the configuration when a file of crypto/ or tools/, or a test, is in
# no list: a file added to the tree without its line would otherwise be left
# out of the build, or a test never run.
function(corvane_check_layout)
  set(patterns crypto/*.cpp crypto/*.h tools/*.cpp tools/*.h)
  if(BUILD_TESTING)
    list(APPEND patterns tests/unit/*_test.cpp tests/blackbox/*_test.cpp)
  endif()
  list(TRANSFORM patterns PREPEND ${CMAKE_SOURCE_DIR}/)
  file(GLOB present RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS ${patterns})
  get_property(listed GLOBAL PROPERTY CORVANE_LISTED_FILES)
  list(REMOVE_ITEM present ${listed})
  if(present)
    list(JOIN present "\n  " missing)
    message(FATAL_ERROR "In no layer, program or test list of the CMakeLists.txt files:\n"
                        "  ${missing}\nAdd each on a line of the list it belongs to.")
  endif()
  foreach(file IN LISTS listed)
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${file})
      message(FATAL_ERROR "${file} is listed but does not exist.")
    endif()
  endforeach()
endfunction()
