# `make package`'s tarball: the program and the docs, as `cmake --install`
# puts them, in a folder named after the tarball, packed so that the same
# sources give the same bytes: entries sorted by name and each once, owner
# and group root, every time the release's (SOURCE_DATE_EPOCH), permissions
# u=rwX,go=rX whatever the umask, and gzip without a name or time.
#   SOURCE_DATE_EPOCH=... cmake -DQVN_BUILD=build [-DQVN_PACKAGES=folder] -P cmake/tarball.cmake
# The name and the folder come from the build's CPack configuration;
# QVN_PACKAGES puts the tarball elsewhere.
if(NOT DEFINED QVN_BUILD OR NOT EXISTS "${QVN_BUILD}/CPackConfig.cmake")
  message(FATAL_ERROR "No configured build at QVN_BUILD=${QVN_BUILD}")
endif()
if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set to a time (make package sets it)")
endif()
include("${QVN_BUILD}/CPackConfig.cmake")
if(NOT DEFINED QVN_PACKAGES)
  set(QVN_PACKAGES "${CPACK_PACKAGE_DIRECTORY}")
endif()

set(name "${CPACK_PACKAGE_FILE_NAME}")
set(stage "${QVN_PACKAGES}/_tarball")
file(REMOVE_RECURSE "${stage}")
foreach(component program docs)
  execute_process(COMMAND ${CMAKE_COMMAND} --install "${QVN_BUILD}" --prefix "${stage}/${name}" --component ${component}
                  OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Installing the ${component} files into ${stage} failed")
  endif()
endforeach()

execute_process(
  COMMAND tar --create --sort=name --format=gnu --owner=0 --group=0 --numeric-owner
          "--mtime=@$ENV{SOURCE_DATE_EPOCH}" --mode=u=rwX,go=rX -C "${stage}" "${name}"
  COMMAND gzip -9n
  OUTPUT_FILE "${QVN_PACKAGES}/${name}.tar.gz" RESULTS_VARIABLE status)
file(REMOVE_RECURSE "${stage}")
if(NOT status STREQUAL "0;0")
  file(REMOVE "${QVN_PACKAGES}/${name}.tar.gz")
  message(FATAL_ERROR "Packing ${name}.tar.gz failed")
endif()
message(STATUS "Tarball: ${QVN_PACKAGES}/${name}.tar.gz")
