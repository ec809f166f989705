# SPDX-License-Identifier: MIT
# Layers: each is one static library with the files listed for it, all under
# the layer's own folder (DIR, subfolders included). A file of a layer may
# include headers from that folder and from the folders of the layers it
# USES, and no other header of the repository; check_includes.cmake enforces
# this before the layer is compiled, so a stray include fails the build.
#
#   corvane_layer(NAME DIR FOLDER [USES LAYER...] FILES FILE... [GENERATED FILE...])
#   corvane_program(NAME DIR FOLDER [USES LAYER...] FILES FILE...)
#   corvane_test(FILE [USES LAYER...])
#
# FILES are paths under the source tree, GENERATED paths under
# ${CORVANE_GENERATED_DIR}; both as the code includes them. Every source and
# header under the libraries' and the tools' folders, and (when the tests are
# built) every test under tests/unit and tests/blackbox, must be named in a
# list (corvane_check_layout).

set(CORVANE_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(CORVANE_CHECK_INCLUDES ${CMAKE_CURRENT_LIST_DIR}/check_includes.cmake)
set_property(GLOBAL PROPERTY CORVANE_LISTED_FILES "")

# Adds the include check of `target` over `files`, which may include
# `allowed`: headers as included, or folders (ending in "/") whose headers,
# subfolders' included, all may be.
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

# The folders of `layers`, each ending in "/".
function(corvane_layer_dirs out)
  set(dirs)
  foreach(layer IN LISTS ARGN)
    get_property(dir GLOBAL PROPERTY CORVANE_LAYER_DIR_${layer})
    if(NOT dir)
      message(FATAL_ERROR "USES names ${layer}, which is no layer defined before it.")
    endif()
    list(APPEND dirs ${dir})
  endforeach()
  set(${out} ${dirs} PARENT_SCOPE)
endfunction()

# Fails the configuration when one of `files` lies outside `dir`/.
function(corvane_check_folder name dir)
  foreach(file IN LISTS ARGN)
    string(FIND "${file}" "${dir}/" at)
    if(NOT at EQUAL 0)
      message(FATAL_ERROR "${file} is listed for ${name}, whose files lie under ${dir}/.")
    endif()
  endforeach()
endfunction()

function(corvane_note_listed)
  set_property(GLOBAL APPEND PROPERTY CORVANE_LISTED_FILES ${ARGN})
endfunction()

function(corvane_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 L "" "DIR" "USES;FILES;GENERATED")
  corvane_check_folder(${name} ${L_DIR} ${L_FILES} ${L_GENERATED})
  list(TRANSFORM L_FILES PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  list(TRANSFORM L_GENERATED PREPEND ${CORVANE_GENERATED_DIR}/ OUTPUT_VARIABLE generated)
  add_library(${name} STATIC ${sources} ${generated})
  target_link_libraries(${name} PUBLIC ${L_USES})
  if(L_GENERATED)
    target_include_directories(${name} PUBLIC ${CORVANE_GENERATED_DIR})
  endif()
  set_property(GLOBAL PROPERTY CORVANE_LAYER_DIR_${name} ${L_DIR}/)
  # The sources alone, generated ones too, for builds that compile the layer
  # again (fuzz/).
  list(APPEND sources ${generated})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  set_property(GLOBAL PROPERTY CORVANE_LAYER_SOURCES_${name} ${sources})
  corvane_note_listed(${L_FILES})
  corvane_layer_dirs(allowed ${L_USES})
  corvane_check_includes(${name} "${L_FILES}" "${L_DIR}/;${allowed}")
endfunction()

# A program: its own sources, linked with the layers it uses.
function(corvane_program name)
  cmake_parse_arguments(PARSE_ARGV 1 P "" "DIR" "USES;FILES")
  corvane_check_folder(${name} ${P_DIR} ${P_FILES})
  list(TRANSFORM P_FILES PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${P_USES})
  set_property(GLOBAL APPEND PROPERTY CORVANE_PROGRAMS ${name})
  corvane_note_listed(${P_FILES})
  corvane_layer_dirs(allowed ${P_USES})
  corvane_check_includes(${name} "${P_FILES}" "${P_DIR}/;${allowed}")
endfunction()

# Fails the configuration when a file of a library or a tool, or a test, is
# in no list: a file added to the tree without its line would otherwise be left
# out of the build, or a test never run.
function(corvane_check_layout)
  set(patterns corvane/*.cpp corvane/*.h ostrand/*.cpp ostrand/*.h tools/*.cpp tools/*.h)
  if(BUILD_TESTING)
    list(APPEND patterns tests/unit/*_test.cpp tests/blackbox/*_test.cpp)
  endif()
  list(TRANSFORM patterns PREPEND ${CMAKE_SOURCE_DIR}/)
  file(GLOB_RECURSE present RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS ${patterns})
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
