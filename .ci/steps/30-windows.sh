#!/usr/bin/env bash
# The Windows build: cross-compiles qvn_edit.exe and the Windows tests with
# mingw-w64 and runs the tests under Wine (each bounded by ctest's timeout,
# the whole step by the outer one). Installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/../.."
if ! command -v apt-get >/dev/null; then
  echo "no apt-get: the Windows build is left out"
  exit 0
fi
timeout 1500 make test-windows
timeout 600 make dist-windows
# The editor in wineconsole on an Xvfb display, driven by key records.
timeout 300 make test-windows-e2e
