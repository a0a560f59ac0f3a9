# Read by cpack for each generator: the .deb holds the program and the
# Debian copyright and changelog; the tarball the program and the docs, in
# a folder named after it.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL program debian)
else()
  set(CPACK_COMPONENTS_ALL program docs)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
