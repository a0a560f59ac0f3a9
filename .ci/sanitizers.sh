#!/usr/bin/env bash
# The test suite under the sanitizers: every test with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the tests of the folders that run threads
# (TSAN_FOLDERS below) with ThreadSanitizer. Any finding fails the step:
# the sanitizers stop the process at the first one, and their reports (also those of the editor run
# by the end-to-end tests) are collected in files and printed here.
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
ASAN_BUILD=${QVN_ASAN_BUILD:-build-asan}
TSAN_BUILD=${QVN_TSAN_BUILD:-build-tsan}
# The test folders whose tests run more than one thread: the main loop on
# a thread of its own (unit/editor), the pseudo-terminal harness and the
# key reader (posix), and the real editor with the harness's threads (e2e).
TSAN_FOLDERS=${QVN_TSAN_FOLDERS:-unit/editor posix e2e}

reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT

print_reports() {
  local found=0
  for f in "$reports"/*; do
    [ -e "$f" ] || continue
    found=1
    echo "---- sanitizer report $f"
    cat "$f"
  done
  return $found
}

export ASAN_OPTIONS="abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
export LSAN_OPTIONS="log_path=$reports/lsan"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: $ASAN_BUILD ($(date +%T))"
cmake -S . -B "$ASAN_BUILD" -DQVN_WERROR=ON -DQVN_TESTS=ON -DQVN_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$ASAN_BUILD" -j "$JOBS"
status=0
(cd "$ASAN_BUILD" && ctest --output-on-failure -j "$JOBS" --timeout 600) || status=1
print_reports || status=1
[ $status -eq 0 ] || { echo "sanitizers: AddressSanitizer/UndefinedBehaviorSanitizer found a fault"; exit 1; }
unset ASAN_OPTIONS LSAN_OPTIONS

echo "== ThreadSanitizer: $TSAN_BUILD ($(date +%T))"
tests=()
for folder in $TSAN_FOLDERS; do
  for f in "tests/$folder"/*_test.cpp; do
    [ -e "$f" ] && tests+=("$(basename "$f" .cpp)")
  done
done
if [ ${#tests[@]} -eq 0 ]; then
  echo "sanitizers: no test in the folders $TSAN_FOLDERS"
  exit 1
fi
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=$reports/tsan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
cmake -S . -B "$TSAN_BUILD" -DQVN_WERROR=ON -DQVN_TESTS=ON -DQVN_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$TSAN_BUILD" -j "$JOBS" --target qvn_edit qvn_savegen_tool "${tests[@]}"
for t in "${tests[@]}"; do
  echo "-- $t"
  timeout 600 "$TSAN_BUILD/tests/$t" --gtest_brief=1 || { echo "$t failed (status $?)"; status=1; }
done
print_reports || status=1
[ $status -eq 0 ] || { echo "sanitizers: ThreadSanitizer found a fault"; exit 1; }
echo "sanitizers: no finding ($(date +%T))"
