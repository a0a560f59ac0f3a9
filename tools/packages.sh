#!/usr/bin/env bash
# Installs the Debian packages of the named steps (tools/packages.txt) that
# are not yet installed, and nothing else.
#   tools/packages.sh STEP...
#   tools/packages.sh --list STEP...   prints the steps' packages
# As root it runs apt-get itself (updating the package lists first when they
# are missing or an install fails); otherwise it uses sudo where there is
# one, and says what to install where there is none.
set -euo pipefail
manifest="$(dirname "$0")/packages.txt"

list=0
if [ "${1:-}" = --list ]; then
  list=1
  shift
fi
[ $# -gt 0 ] || { echo "usage: $0 [--list] STEP..." >&2; exit 2; }

packages=()
for step in "$@"; do
  line=$(grep -E "^$step:" "$manifest" || true)
  [ -n "$line" ] || { echo "$0: no step '$step' in $manifest" >&2; exit 2; }
  read -r -a names <<<"${line#*:}"
  packages+=("${names[@]}")
done
if [ $list = 1 ]; then
  echo "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ "${#missing[@]}" -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "Missing Debian packages: ${missing[*]}; install them as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
if ! command -v apt-get >/dev/null 2>&1; then
  echo "Missing Debian packages: ${missing[*]}, and no apt-get to install them" >&2
  exit 1
fi

echo "Installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
install() { "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; }
if ! ls /var/lib/apt/lists/*_Packages >/dev/null 2>&1; then
  "${sudo[@]}" apt-get update
fi
install || { "${sudo[@]}" apt-get update && install; }
