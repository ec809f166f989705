# SPDX-License-Identifier: MIT
# Installation, packages, and the tests that check the manual pages,
# completions and installed tree. Included from the top-level
# CMakeLists.txt once TOOLS names the tools.

include(GNUInstallDirs)

set(CORVANE_PACKAGE corvane-tools)
set(CORVANE_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/${CORVANE_PACKAGE})

# Manual pages and the changelog are installed compressed as Debian's policy
# asks: gzip -9 without a name or time stamp, so the bytes never vary.
find_program(CORVANE_GZIP gzip REQUIRED)
set(CORVANE_COMPRESSED)
function(corvane_gzip source name)
  set(plain ${CMAKE_BINARY_DIR}/compressed/${name})
  add_custom_command(
    OUTPUT ${plain}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
    COMMAND ${CORVANE_GZIP} -9nf ${plain}
    DEPENDS ${source}
    VERBATIM)
  set(CORVANE_COMPRESSED ${CORVANE_COMPRESSED} ${plain}.gz PARENT_SCOPE)
endfunction()

install(TARGETS ${TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
foreach(tool IN LISTS TOOLS)
  corvane_gzip(${CMAKE_SOURCE_DIR}/man/man1/${tool}.1 ${tool}.1)
  install(FILES ${CMAKE_BINARY_DIR}/compressed/${tool}.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  # bash-completion loads a command's script by the command's own name.
  install(FILES ${CMAKE_SOURCE_DIR}/completion/${tool}.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME ${tool} COMPONENT tools)
endforeach()
# changelog: the releases; changelog.Debian: the package's own revisions,
# which a package with a revision in its version must carry.
corvane_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog changelog)
corvane_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog.Debian changelog.Debian)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/compressed/changelog.gz
              ${CMAKE_BINARY_DIR}/compressed/changelog.Debian.gz
        DESTINATION ${CORVANE_DOCDIR} COMPONENT tools)
# The .deb alone carries the overrides of lintian's findings, each with its
# reason.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${CORVANE_PACKAGE}
        COMPONENT debian EXCLUDE_FROM_ALL)
add_custom_target(compressed ALL DEPENDS ${CORVANE_COMPRESSED})

# The .tar.gz alone also carries the licence and the README at its top.
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION . COMPONENT tarball EXCLUDE_FROM_ALL)

# --- packages --------------------------------------------------------------
set(CPACK_PACKAGE_NAME ${CORVANE_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the corvane tools authors")
set(CPACK_PACKAGE_CONTACT "corvane developers <bugs@corvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "S-expression, key, file digest and random stream tools")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_SOURCE_DIR}/packaging/description)
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_STRIP_FILES ON)
configure_file(cmake/cpack_generators.cmake.in ${CMAKE_BINARY_DIR}/CPackGenerators.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackGenerators.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

# --- tests -----------------------------------------------------------------
if(BUILD_TESTING)
  set(eco_tests ${CMAKE_SOURCE_DIR}/tests/ecosystem)
  foreach(tool IN LISTS TOOLS)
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
  # The tools' modules keep no state of their own.
  add_test(NAME no_mutable_globals
           COMMAND bash ${eco_tests}/no_mutable_globals.sh $<TARGET_FILE:toolmisc> $<TARGET_FILE:sexp> $<TARGET_FILE:treeformlib>
                   $<TARGET_FILE:keyportlib> $<TARGET_FILE:digestlib>)
  add_test(NAME licence_headers COMMAND bash ${eco_tests}/licence_headers.sh ${CMAKE_SOURCE_DIR})
  add_test(NAME install_prefix
           COMMAND bash ${eco_tests}/install_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}
                   ${TOOLS})
  add_test(NAME cpack_packages
           COMMAND bash ${eco_tests}/cpack_test.sh ${CMAKE_BINARY_DIR} ${CPACK_PACKAGE_NAME}
                   ${PROJECT_VERSION} ${CPACK_DEBIAN_PACKAGE_RELEASE} ${TOOLS})
  set_tests_properties(install_prefix cpack_packages PROPERTIES TIMEOUT 300)
  if(CORVANE_SANITIZE)
    # Sanitizer runtimes are real dependencies of such a build.
    set_tests_properties(cpack_packages PROPERTIES ENVIRONMENT CORVANE_SANITIZED=1)
  endif()
endif()
