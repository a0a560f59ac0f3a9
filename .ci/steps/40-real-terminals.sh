#!/usr/bin/env bash
# The editor in real terminals: kitty (true press and release through the
# kitty keyboard protocol) and xterm (legacy taps), each on an Xvfb display
# of its own, driven by xdotool key-down and key-up with auto-repeat on.
# Installs what it needs; each run is bounded.
set -euo pipefail
cd "$(dirname "$0")/../.."
if ! command -v apt-get >/dev/null; then
  echo "no apt-get: the real-terminal tests are left out"
  exit 0
fi
timeout 600 make test-real-terminals
