#!/usr/bin/env bash
# The real QVN_EDIT.EXE in DOSBox 0.74 on a private Xvfb display, driven by
# key-down and key-up events on the DOSBox window and read back from it as
# text cells (dosbox.py). First the test's own tools are checked in DOSBox
# (dosbox_test.py: the screen reader, keys reaching the BIOS), then the
# editor's cases run (editor_test.py).
#   tests/dos/run.sh BUILD_DIR QVN_EDIT.EXE WORK_DIR [--only TEXT]
# BUILD_DIR has qvn_savegen. Its packages come first (make test-dos
# installs them: tools/packages.sh test-dos).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
exe="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
mkdir -p "$3"
work="$(cd "$3" && pwd)"
shift 3
[ -f "$exe" ] || { echo "dos: no $exe (make dos)" >&2; exit 1; }

# The test's DOS tools, assembled with nasm.
tools="$work/tools"
rm -rf "$tools"
mkdir -p "$tools"
for tool in atlas pattern keybuf keylog; do
  nasm -f bin -o "$tools/${tool^^}.COM" "$here/$tool.asm"
done

python3 "$here/dosbox_test.py" --tools "$tools" --work "$work"

# The C: folder each case starts from (and the editor): KEYBUF.COM, the
# configuration naming C:\QORVANE (no line end, as a player may write it)
# and four saves with 8.3 names; EDIT.SAV holds Vera, whose Statistics are
# 5 6 7 8 9 10 11.
template="$work/template"
rm -rf "$template"
saves="$template/QORVANE/CORE/USER/SAVE"
mkdir -p "$saves"
cp "$tools/KEYBUF.COM" "$template/"
printf 'C:\\QORVANE' >"$template/QVN_EDIT.CFG"
"$build/qvn_savegen" --characters 3 --custom-names --seed 14 "$saves/ALPHA.SAV" >/dev/null
printf 'record hf 02 name=Vera typical value=-1669:5 value=-1665:6 value=-1661:7 value=-1657:8 value=-1653:9 value=-1649:10 value=-1645:11\n' \
  >"$work/edit.txt"
"$build/qvn_savegen" --describe "$work/edit.txt" "$saves/EDIT.SAV" >"$work/edit.anchor"
"$build/qvn_savegen" --characters 2 --seed 15 "$saves/SLOT1.SAV" >/dev/null
printf 'filler text\nseed 16\nsize 2048\n' >"$work/tiny.txt"
"$build/qvn_savegen" --describe "$work/tiny.txt" "$saves/TINY.SAV" >/dev/null

python3 "$here/editor_test.py" --tools "$tools" --template "$template" --exe "$exe" --anchor "$(head -1 "$work/edit.anchor")" \
  --savegen "$build/qvn_savegen" --work "$work" "$@"
