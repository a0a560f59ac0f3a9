# What `cmake --install` (and `make install`) puts in place, and the
# packages `make package` makes of it: a .tar.gz and a Debian package.
include(GNUInstallDirs)
install(TARGETS qvn_edit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/qvn_edit.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME qvn_edit)
set(CPACK_PACKAGE_VENDOR "qvn_edit developers")
set(CPACK_PACKAGE_CONTACT "qvn_edit developers <qvn_edit@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Full-screen text-mode editor for Qorvane saved games")
set(CPACK_PACKAGE_FILE_NAME qvn_edit-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# Debian names allow no underscore; the program keeps its name.
set(CPACK_DEBIAN_PACKAGE_NAME qvn-edit)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "qvn_edit lists the saved games of a Qorvane installation, finds the squad members stored in one and changes their statistics, skills, perks, addictions and counters, writing each new value straight into the save.")
include(CPack)
