#!/usr/bin/env bash
# Checks that a Windows program is linked statically: it may import from
# KERNEL32 and msvcrt only, which every Windows has.
set -euo pipefail
exe="$1"
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u)
others=$(echo "$dlls" | grep -v -x -e kernel32.dll -e msvcrt.dll || true)
if [ -n "$others" ]; then
  echo "$exe imports from more than KERNEL32 and msvcrt:" "$(paste -sd' ' <<<"$others")" >&2
  exit 1
fi
echo "$exe imports only from:" "$(paste -sd' ' <<<"$dlls")"
