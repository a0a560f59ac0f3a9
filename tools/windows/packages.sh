#!/usr/bin/env bash
# Installs the Debian packages the Windows build needs, where they are missing.
#   packages.sh build   the mingw-w64 cross compiler, CMake, zip
#   packages.sh test    and Wine and GoogleTest's sources, for the tests
#   packages.sh e2e     and Xvfb, xdotool and ImageMagick, for the end-to-end run
set -euo pipefail

packages=(cmake make g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 zip)
case "${1:-build}" in
  build) ;;
  test) packages+=(wine wine64 googletest) ;;
  e2e) packages+=(wine wine64 xvfb xdotool imagemagick x11-utils) ;;
  *) echo "usage: $0 build|test|e2e" >&2; exit 2 ;;
esac

exec "$(dirname "$0")/../packages.sh" "${packages[@]}"
