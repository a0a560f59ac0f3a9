#!/usr/bin/env bash
# Runs every fuzz target at once for SECONDS, each from its corpus (kept in
# BUILD/corpus/<target>, grown by every run) and its seeds, and reports the
# executions of each. Fails when any target finds something; the input that
# did it is left as BUILD/artifacts-<target>-*.
# Usage: fuzz/run.sh BUILD SECONDS
set -uo pipefail
build=${1:?usage: fuzz/run.sh BUILD SECONDS}
seconds=${2:?usage: fuzz/run.sh BUILD SECONDS}

# The reference scan is quadratic: its inputs are kept shorter.
declare -A max_len=([scanner]=8192 [key_decoder]=24576 [save_names]=24576)
mkdir -p "$build/logs"
pids=()
for t in scanner key_decoder save_names; do
  mkdir -p "$build/corpus/$t"
  "$build/fuzz_$t" -max_total_time="$seconds" -max_len="${max_len[$t]}" -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix="$build/artifacts-$t-" -print_final_stats=1 \
    "$build/corpus/$t" "$build/seeds/$t" >"$build/logs/$t.log" 2>&1 &
  pids+=("$!")
done
status=0
i=0
for t in scanner key_decoder save_names; do
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$t.log")
    echo "fuzz_$t: ${runs:-?} executions in ${seconds} s, no finding"
  else
    echo "fuzz_$t: FOUND A FAULT (log $build/logs/$t.log)"
    grep -E -A30 'ERROR|differs|key decoder:|save names:|scanner' "$build/logs/$t.log" | head -60
    status=1
  fi
  i=$((i + 1))
done
exit $status
