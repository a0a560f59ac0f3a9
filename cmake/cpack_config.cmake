# Read by cpack: the .deb holds the program and the Debian copyright,
# changelog and README.
set(CPACK_COMPONENTS_ALL program debian)
