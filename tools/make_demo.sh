#!/usr/bin/env bash
# Writes a demo installation of the game for qvn_edit, made only of saves
# from our own generator:
#   tools/make_demo.sh SAVEGEN DEMO_FOLDER
# DEMO_FOLDER gets "qvn_edit.cfg" naming DEMO_FOLDER/game, and the save
# folder game/core/user/save with:
#   quicksave.sav          six characters, all with custom names
#   Campaign - Day 12.sav  recruits under their own names, some renamed,
#                          an unknown kind among them
#   big squad.sav          30 characters, more than one screen holds
#   SLOT1.SAV              an upper-case short name: listed as slot1.sav
#   tiny.sav               no character in it: the editor says so and ends
# Every run writes the saves afresh, so edits made in the demo go away.
set -euo pipefail

savegen=$1
demo=$2

rm -rf "$demo/game"
saves="$demo/game/core/user/save"
mkdir -p "$saves"
demo=$(cd "$demo" && pwd)
saves="$demo/game/core/user/save"

describe=$(mktemp)
trap 'rm -f "$describe"' EXIT

"$savegen" --characters 6 --custom-names --size 96K --seed 11 "$saves/quicksave.sav" >/dev/null

cat >"$describe" <<'DESCRIPTION'
filler text
seed 12
leading 3000
between 700
record hm 03 typical
record hf 05 name=Kess typical
record tr 02 typical
record go 03 typical
record dc 04 name="Old Joe" typical
record ro bb typical
record xx - typical
record sm 05 typical
DESCRIPTION
"$savegen" --describe "$describe" "$saves/Campaign - Day 12.sav" >/dev/null

"$savegen" --characters 30 --size 192K --seed 13 "$saves/big squad.sav" >/dev/null
"$savegen" --characters 3 --custom-names --seed 14 "$saves/SLOT1.SAV" >/dev/null

printf 'filler text\nseed 15\nsize 2048\n' >"$describe"
"$savegen" --describe "$describe" "$saves/tiny.sav" >/dev/null

# The installation folder, as the game's shortcut would give it: no
# trailing separator, no line end needed.
printf '%s' "$demo/game" >"$demo/qvn_edit.cfg"
echo "Demo installation in $demo"
