# Installation, packages, and the tests that check the manual pages,
# completions and installed tree. Included last from the top-level
# CMakeLists.txt, once TOOLS names the tools that are built.

include(GNUInstallDirs)

set(CORVANE_ALL_TOOLS treeform keyport digestor randspout)

# Each tool comes with its manual page and bash completion; a tool not built
# yet installs neither.
if(TOOLS)
  install(TARGETS ${TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
foreach(tool IN LISTS TOOLS)
  install(FILES ${CMAKE_SOURCE_DIR}/man/man1/${tool}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # bash-completion loads a command's script by the command's own name.
  install(FILES ${CMAKE_SOURCE_DIR}/completion/${tool}.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME ${tool})
endforeach()

# --- packages --------------------------------------------------------------
set(CPACK_PACKAGE_NAME corvane-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "corvane")
set(CPACK_PACKAGE_CONTACT "corvane developers <bugs@corvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "S-expression converter, key converter, file digests and a seeded byte stream")
set(CPACK_PACKAGE_DESCRIPTION
    "treeform converts S-expressions between canonical, advanced and transport syntax or prints their digests; keyport turns RSA and DSA keys into S-expressions; digestor prints file digests; randspout writes a reproducible pseudo-random byte stream.")
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The tools link only the C and C++ runtimes. dpkg-shlibdeps (with file(1),
# which CPack uses to find the binaries) states the versions they need;
# without it the two runtimes are named unversioned.
find_program(CORVANE_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(CORVANE_FILE_PROGRAM file)
if(CORVANE_DPKG_SHLIBDEPS AND CORVANE_FILE_PROGRAM)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()
include(CPack)

# --- tests -----------------------------------------------------------------
if(BUILD_TESTING)
  set(eco_tests ${CMAKE_SOURCE_DIR}/tests/ecosystem)
  foreach(tool IN LISTS CORVANE_ALL_TOOLS)
    add_test(NAME man_render_${tool}
             COMMAND sh ${eco_tests}/man_render.sh ${CMAKE_SOURCE_DIR}/man/man1/${tool}.1)
  endforeach()
  add_test(NAME completion_scripts
           COMMAND bash ${eco_tests}/completion_test.sh ${CMAKE_SOURCE_DIR}/completion
                   ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  foreach(tool IN LISTS TOOLS)
    if(NOT tool STREQUAL randspout)
      add_test(NAME options_documented_${tool}
               COMMAND bash ${eco_tests}/options_documented.sh ${tool} $<TARGET_FILE:${tool}>
                       ${CMAKE_SOURCE_DIR})
    endif()
  endforeach()
  if(TOOLS)
    add_test(NAME install_prefix
             COMMAND bash ${eco_tests}/install_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}
                     ${TOOLS})
    add_test(NAME cpack_packages
             COMMAND bash ${eco_tests}/cpack_test.sh ${CMAKE_BINARY_DIR} ${CPACK_PACKAGE_NAME}
                     ${PROJECT_VERSION} ${TOOLS})
    set_tests_properties(install_prefix cpack_packages PROPERTIES TIMEOUT 300)
    if(CORVANE_SANITIZE)
      # Sanitizer runtimes are real dependencies of such a build.
      set_tests_properties(cpack_packages PROPERTIES ENVIRONMENT CORVANE_SANITIZED=1)
    endif()
  endif()
endif()
