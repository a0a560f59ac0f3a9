# Cross-compiling for 64-bit Windows with Debian's mingw-w64.
# The -posix compilers are used because the -win32 ones lack std::thread and
# std::atomic::wait. Everything is linked statically, so the program needs
# nothing on Windows but KERNEL32 and msvcrt. Programs built here run under
# Wine (tests through ctest).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QVN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QVN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QVN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QVN_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QVN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(QVN_WINE wine)
if(QVN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QVN_WINE})
endif()
