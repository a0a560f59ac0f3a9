# What `cmake --install` (and `make install`) puts in place, and the
# packages `make package` makes of it: a .tar.gz and a Debian package.
#
# Three parts (install components):
#   program   bin/qvn_edit and its man page, gzipped (everywhere)
#   docs      README.md, LICENSE, CHANGELOG.md in share/doc/qvn_edit
#             (`cmake --install` and the tarball)
#   debian    the Debian package's copyright, changelog.gz and the README
#             in share/doc/qvn-edit (the .deb only)
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)

set(QVN_MAINTAINER "the qvn_edit authors <qvn-edit@maintainers.example>" CACHE STRING
  "The maintainer named in the Debian package and its changelog")
option(QVN_INSTALL_STRIP "Strip the program when it is installed, with or without --strip" ON)

set(QVN_DEBIAN_NAME qvn-edit)  # Debian names allow no underscore; the program keeps its name
qvn_read_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_VERSION} ${QVN_DEBIAN_NAME} "${QVN_MAINTAINER}")

# First of all, the folders that a whole install makes are noted, for
# make uninstall (install_folders.cmake).
install(CODE "set(QVN_FOLDERS_FILE \"${PROJECT_BINARY_DIR}/install_folders.txt\")
  set(QVN_INSTALL_FOLDERS \"${CMAKE_INSTALL_BINDIR};${CMAKE_INSTALL_MANDIR}/man1;${CMAKE_INSTALL_DOCDIR}\")"
  COMPONENT program)
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_folders.cmake COMPONENT program)

# The program, stripped as the install rules' own step, so that a plain
# `cmake --install build --prefix X` installs what `make install` does.
if(QVN_INSTALL_STRIP)
  install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)" COMPONENT program)
endif()
install(TARGETS qvn_edit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)

# Everything that is installed is built by this target alone, so installing
# and packaging need not build the tests: cpack builds nothing itself.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
add_custom_target(qvn_installed)
add_dependencies(qvn_installed qvn_edit)

if(NOT WIN32)
  set(generated ${PROJECT_BINARY_DIR}/generated)
  # The man page carries the version and its release date.
  configure_file(${PROJECT_SOURCE_DIR}/doc/qvn_edit.1.in ${generated}/qvn_edit.1 @ONLY)

  # The Debian copyright file, machine-readable, with the licence's text.
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE licence_lines ENCODING UTF-8)
  set(copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
  string(APPEND copyright "Upstream-Name: ${PROJECT_NAME}\n\n")
  string(APPEND copyright "Files: *\nCopyright: 2026 the qvn_edit authors\nLicense: Expat\n")
  set(in_text FALSE)
  foreach(line IN LISTS licence_lines)
    if(line MATCHES "^Permission is hereby granted")
      set(in_text TRUE)
    endif()
    if(in_text)
      if(line STREQUAL "")
        string(APPEND copyright " .\n")
      else()
        string(APPEND copyright " ${line}\n")
      endif()
    endif()
  endforeach()
  file(WRITE ${generated}/debian/copyright.new "${copyright}")
  file(WRITE ${generated}/debian/changelog.new "${QVN_DEBIAN_CHANGELOG}")
  # Rewritten only when changed, so a configure does not rebuild them.
  foreach(f copyright changelog)
    file(COPY_FILE ${generated}/debian/${f}.new ${generated}/debian/${f} ONLY_IF_DIFFERENT)
    file(REMOVE ${generated}/debian/${f}.new)
  endforeach()

  # gzip -n: no name or time in the header, so the same sources give the
  # same bytes.
  add_custom_command(OUTPUT ${generated}/qvn_edit.1.gz
    COMMAND gzip -9nc ${generated}/qvn_edit.1 > ${generated}/qvn_edit.1.gz
    DEPENDS ${generated}/qvn_edit.1 VERBATIM)
  add_custom_command(OUTPUT ${generated}/debian/changelog.gz
    COMMAND gzip -9nc ${generated}/debian/changelog > ${generated}/debian/changelog.gz
    DEPENDS ${generated}/debian/changelog VERBATIM)
  add_custom_target(qvn_compressed ALL DEPENDS ${generated}/qvn_edit.1.gz ${generated}/debian/changelog.gz)
  add_dependencies(qvn_installed qvn_compressed)

  install(FILES ${generated}/qvn_edit.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT docs)
  install(FILES ${generated}/debian/copyright ${generated}/debian/changelog.gz ${PROJECT_SOURCE_DIR}/README.md
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${QVN_DEBIAN_NAME} COMPONENT debian EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the qvn_edit authors")
set(CPACK_PACKAGE_CONTACT "${QVN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen text-mode editor for Qorvane saved games")
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# The .deb; the tarball is packed by cmake/tarball.cmake (make package), as
# CPack's archives keep the builder's owner and the staging's times.
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# The package is one file made of the components it holds (cpack_config.cmake
# picks them).
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_config.cmake)
set(CPACK_DEBIAN_PACKAGE_NAME ${QVN_DEBIAN_NAME})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "qvn_edit lists the saved games of a Qorvane installation, finds the squad
members stored in one and changes their statistics, skills, perks,
addictions and counters, writing each new value straight into the save.")
include(CPack)
