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

tools/packages.sh clang-14 libfuzzer-14-dev libclang-rt-14-dev

make fuzz FUZZ_BUILD="$FUZZ_BUILD" JOBS="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
make fuzz-run FUZZ_BUILD="$FUZZ_BUILD" FUZZ_SECONDS="$FUZZ_SECONDS"
