#!/usr/bin/env bash
# The fuzz targets: built with clang-14 and libFuzzer (installed first when
# missing), then each run for a short, bounded time from its seed corpus.
# A crash, a sanitizer report or a difference from the reference (the
# targets abort on one) fails the step; the input is kept as an artifact in
# the fuzz build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."

FUZZ_BUILD=${FUZZ_BUILD:-build-fuzz}
FUZZ_SECONDS=${FUZZ_SECONDS:-30}

missing=()
for p in clang-14 libfuzzer-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  if ! command -v apt-get >/dev/null; then
    echo "fuzz: ${missing[*]} missing and no apt-get to install them"
    exit 1
  fi
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

make fuzz FUZZ_BUILD="$FUZZ_BUILD" JOBS="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
make fuzz-run FUZZ_BUILD="$FUZZ_BUILD" FUZZ_SECONDS="$FUZZ_SECONDS"
