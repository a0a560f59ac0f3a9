#!/usr/bin/env bash
# Runs a Windows test build's ctest suite under Wine.
#   wine-ctest.sh BUILD_DIR [ctest arguments...]
set -euo pipefail
build="$1"
shift
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=tools/windows/wine-env.sh
. "$here/wine-env.sh"
unset DISPLAY
wine_start "$build"
trap wine_stop EXIT
ctest --test-dir "$build" --output-on-failure --timeout 120 "$@"
