# `make uninstall`: removes every file the last `cmake --install` of this
# build put in place, as its manifest lists them, below $DESTDIR when that
# is set (give the same as to the install), then the folders that install
# made (install_folders.txt beside the manifest), deepest first, where
# they are empty; every other folder stays.
#   [DESTDIR=...] cmake -DQVN_MANIFEST=build/install_manifest.txt -P cmake/uninstall.cmake
if(NOT DEFINED QVN_MANIFEST OR NOT EXISTS "${QVN_MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: no ${QVN_MANIFEST} (it is written by make install).")
endif()
file(STRINGS "${QVN_MANIFEST}" installed)
set(removed 0)
foreach(listed IN LISTS installed)
  set(f "$ENV{DESTDIR}${listed}")
  if(EXISTS "${f}" OR IS_SYMLINK "${f}")
    file(REMOVE "${f}")
    if(EXISTS "${f}" OR IS_SYMLINK "${f}")
      message(FATAL_ERROR "Could not remove ${f}")
    endif()
    message(STATUS "Removed ${f}")
    math(EXPR removed "${removed} + 1")
  endif()
endforeach()

get_filename_component(build "${QVN_MANIFEST}" DIRECTORY)
set(folders_file "${build}/install_folders.txt")
set(folders "")
if(EXISTS "${folders_file}")
  file(STRINGS "${folders_file}" folders)
endif()
# Deepest first: a folder's sub-folders go before it.
list(SORT folders ORDER DESCENDING)
foreach(listed IN LISTS folders)
  set(folder "$ENV{DESTDIR}${listed}")
  if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
    file(GLOB left LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
    if(NOT left)
      file(REMOVE_RECURSE "${folder}")
      message(STATUS "Removed ${folder}/")
    endif()
  endif()
endforeach()
message(STATUS "Uninstalled: ${removed} files removed")
