#!/usr/bin/env bash
# Runs a command as the owner of this clone: as root in a clone that belongs
# to another user (`sudo make check`, or root's own shell), the command runs
# as that user, so what it writes stays theirs; otherwise it runs as it is.
#   tools/as-owner.sh COMMAND [ARGUMENTS...]
set -euo pipefail
clone="$(dirname "$0")/.."
owner=$(stat -c %u "$clone")
if [ "$(id -u)" -ne 0 ] || [ "$owner" -eq 0 ]; then
  exec "$@"
fi
group=$(stat -c %g "$clone")
if entry=$(getent passwd "$owner"); then
  name=${entry%%:*}
  home=$(echo "$entry" | cut -d: -f6)
  exec setpriv --reuid="$owner" --regid="$group" --init-groups -- env HOME="$home" USER="$name" LOGNAME="$name" "$@"
fi
exec setpriv --reuid="$owner" --regid="$group" --clear-groups -- "$@"
