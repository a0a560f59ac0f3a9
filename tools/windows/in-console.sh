#!/usr/bin/env bash
# Runs a Windows program under Wine with a console: Wine gives a program
# whose input is a terminal a real console, so the program is started in a
# pseudo-terminal (script). Its output goes to a file and is printed after,
# as the terminal itself shows only what the console draws.
#   in-console.sh PROGRAM.exe [arguments...]
set -uo pipefail
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
command=$(printf '%q ' wine "$@")
TERM=xterm script -qec "$command >$(printf '%q' "$log") 2>&1" /dev/null </dev/null >/dev/null
status=$?
cat "$log"
exit $status
