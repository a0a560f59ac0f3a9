#!/usr/bin/env bash
# The packages reproduce: two copies of the sources at paths of different
# lengths, each built from clean with `make package dist-windows` and no
# SOURCE_DATE_EPOCH given, make the same .deb, tarball, Windows exe and zip,
# byte for byte, and the packages' times are the release date that
# CHANGELOG.md gives. Also, a packager's own fortification level is kept:
# with CXXFLAGS=-D_FORTIFY_SOURCE=3 the sources compile under -Werror with
# that level and no other.
#   tools/check_package.sh [JOBS]
# The copies are of the working tree (tracked files, and new ones that are
# not ignored), in a temporary folder that goes at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-2}
work=$(mktemp -d "${TMPDIR:-/tmp}/qvn_package.XXXXXX")
trap 'rm -rf "$work"' EXIT

copy_sources() {
  mkdir -p "$1"
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
      tar --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -x -C "$1"
  else
    tar --exclude='./build' --exclude='./build-*' -cf - . | tar -x -C "$1"
  fi
}

# The builds, one after the other: the outer make's settings stay out.
first="$work/a/qvn_edit"
second="$work/a-longer-path/to/the/second/qvn_edit"
for clone in "$first" "$second"; do
  copy_sources "$clone"
  echo "make package dist-windows in $clone"
  env -u SOURCE_DATE_EPOCH -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -C "$clone" package dist-windows JOBS="$jobs" \
    >"$clone.log" 2>&1 || { tail -30 "$clone.log"; echo "check_package: the build in $clone failed"; exit 1; }
done

# The artefacts, each pattern to match one file at least; a package that a
# make target adds goes in this list.
status=0
artefacts=(build/packages/*.deb build/packages/*.tar.gz build-windows/qvn_edit.exe build-windows/*-windows.zip)
for pattern in "${artefacts[@]}"; do
  # shellcheck disable=SC2086  # the pattern is to be expanded, in each clone
  found=$(cd "$first" && { ls $pattern 2>/dev/null || true; })
  if [ -z "$found" ]; then
    echo "check_package: the build made no $pattern"
    status=1
  fi
  for a in $found; do
    if ! cmp -s "$first/$a" "$second/$a"; then
      echo "check_package: $a differs between the two builds"
      status=1
    fi
    echo "$(sha256sum <"$first/$a" | cut -c1-16)  $a"
  done
done

# Every entry of the tarball, of the .deb's files and of the zip is dated
# as the release.
version=$(sed -n 's/^project(qvn_edit VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)
released=$(sed -n "s/^## ${version//./\\.} (\([0-9-]*\))$/\1/p" CHANGELOG.md)
dates=$( (cd "$first/build/packages" && TZ=UTC0 tar -tvzf ./*.tar.gz && dpkg-deb --fsys-tarfile ./*.deb | TZ=UTC0 tar -tv) |
  awk '{print $4 " " $5}' | sort -u)
zipDates=$(zipinfo -T "$first"/build-windows/*-windows.zip | awk '/^[-d]/ {print $7}' | sort -u)
if [ "$dates" != "$released 00:00" ] || [ "$zipDates" != "${released//-/}.000000" ]; then
  echo "check_package: the packages' entries are dated $dates $zipDates, not the release date $released"
  status=1
fi

# A packager's own level of fortification.
fortified="$work/fortified"
CXXFLAGS=-D_FORTIFY_SOURCE=3 cmake -S "$first" -B "$fortified" -DQVN_TESTS=OFF -DQVN_WERROR=ON >/dev/null
if ! env -u MAKEFLAGS make -C "$fortified" VERBOSE=1 src/main.cpp.o >"$fortified.log" 2>&1; then
  tail -20 "$fortified.log"
  echo "check_package: the sources do not compile with CXXFLAGS=-D_FORTIFY_SOURCE=3"
  status=1
elif grep -q -- '-D_FORTIFY_SOURCE=2' "$fortified.log"; then
  echo "check_package: CXXFLAGS=-D_FORTIFY_SOURCE=3 is overridden"
  status=1
fi

[ $status -eq 0 ] && echo "check_package: the two builds made the same packages"
exit $status
