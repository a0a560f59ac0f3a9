#!/usr/bin/env bash
# Runs a command as the owner of this clone: as root in a clone that belongs
# to another user (`sudo make check`, or root's own shell), the command runs
# as that user, so what it writes stays theirs; otherwise it runs as it is.
#   tools/as-owner.sh COMMAND [ARGUMENTS...]
set -euo pipefail
owner=$(stat -c %u "$(dirname "$0")/..")
if [ "$(id -u)" -ne 0 ] || [ "$owner" -eq 0 ]; then
  exec "$@"
fi
groups=--clear-groups
getent passwd "$owner" >/dev/null && groups=--init-groups
group=$(stat -c %g "$(dirname "$0")/..")
exec setpriv --reuid="$owner" --regid="$group" "$groups" --reset-env -- env PATH="$PATH" "$@"
