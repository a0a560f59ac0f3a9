#!/usr/bin/env bash
# Packs a zip that the same files always make byte for byte: the entries in
# the order given (folders as entries of their own, with their trailing
# slash), each one's time set to SOURCE_DATE_EPOCH and stored as UTC, its
# permissions u=rwX,go=rX whatever the umask, and no extra attributes
# (owner, Unix times).
#   SOURCE_DATE_EPOCH=... tools/pack_zip.sh OUT.zip FOLDER ENTRY...
# The entries are paths below FOLDER, which the zip's paths start from.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 OUT.zip FOLDER ENTRY..." >&2; exit 2; }
[[ "${SOURCE_DATE_EPOCH:-}" =~ ^[0-9]+$ ]] || { echo "$0: SOURCE_DATE_EPOCH is not set to a time" >&2; exit 2; }
out=$(realpath -m "$1")
cd "$2"
shift 2
rm -f "$out"
chmod u=rwX,go=rX "$@"
touch -d "@$SOURCE_DATE_EPOCH" "$@"
TZ=UTC0 zip -q -X "$out" "$@"
