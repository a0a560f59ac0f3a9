#!/usr/bin/env bash
# End-to-end run of the Windows build: qvn_edit.exe in wineconsole on an Xvfb
# display, driven with xdotool, whose key-down and key-up give the console
# real key records with scan codes. It opens a generated save, a character,
# the Skills category, presses Right on "Small Guns" (45), then taps Right 30
# times back to back (each press and its release together, as remote
# desktops and macro keys deliver them), takes a screenshot, and leaves with
# Escape four times. Meanwhile a second editor started on the same save is
# refused it and writes nothing. Passes when the save holds 76 there and
# nothing else changed, both exit statuses are 0 and the screenshot shows
# the cyan highlight.
#   e2e.sh WINDOWS_BUILD_DIR WORK_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
mkdir -p "$2"
work="$(cd "$2" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../../../tools/windows/wine-env.sh"

fail() {
  echo "windows e2e: $*" >&2
  exit 1
}

# A display of our own.
number=90
while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
cleanup() {
  wine_stop
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=":$number"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start"

wine_start "$work"
drive_c="$WINEPREFIX/drive_c"
rm -rf "$drive_c/Qorvane" "$drive_c/qvn_run"
mkdir -p "$drive_c/Qorvane/core/user/save" "$drive_c/qvn_run"
cp "$build/qvn_edit.exe" "$drive_c/qvn_run/"
printf 'C:\\Qorvane\r\n' >"$drive_c/qvn_run/qvn_edit.cfg"

# One character, Kess, with typical values and Small Guns at 45.
small_guns=-1493
echo "record hm 01 name=Kess typical value=$small_guns:45" >"$work/save.txt"
anchor=$(wine "$build/qvn_savegen.exe" --describe "$(winepath -w "$work/save.txt")" \
  'C:\Qorvane\core\user\save\SLOT1.SAV' | tr -d '\r' | head -1)
save="$drive_c/Qorvane/core/user/save/SLOT1.SAV"
[ -s "$save" ] || fail "the save generator wrote no save"
cp "$save" "$work/before.sav"

cyan_pixels() { # FILE [WINDOW]
  import -window "${2:-root}" "$1"
  convert "$1" -fill black +opaque "srgb(0,128,128)" -fill white -opaque "srgb(0,128,128)" \
    -format "%[fx:round(mean*w*h)]" info:
}

key() {
  xdotool keydown "$1"
  sleep 0.15
  xdotool keyup "$1"
  sleep 0.5
}

# The exit status is taken on a line of its own: on the program's own line,
# a real cmd.exe expands %errorlevel% before the program runs.
rm -f "$drive_c/qvn_run/status.txt"
printf 'qvn_edit.exe\r\necho %%errorlevel%% > status.txt\r\n' >"$drive_c/qvn_run/run.bat"
(cd "$drive_c/qvn_run" && exec wineconsole cmd /c run.bat) >"$work/wineconsole.log" 2>&1 &
console=$!

window=""
for _ in $(seq 100); do
  window=$(xdotool search --name 'cmd.exe' 2>/dev/null | tail -1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "no console window appeared"
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"

# The save list is up once its highlight shows.
ready=0
for _ in $(seq 50); do
  [ "$(cyan_pixels "$work/start.png")" -gt 100 ] && { ready=1; break; }
  sleep 0.2
done
[ "$ready" = 1 ] || fail "the save list did not appear (see $work/start.png)"

key Return # the save: its characters
key Return # Kess: the category menu
key Down
key Return # Skills
key Right  # Small Guns 45 -> 46
# 30 taps with no pause between them: the console gets their records at
# once, and each must act: 46 -> 76.
taps=()
for _ in $(seq 30); do taps+=(Right); done
xdotool key --delay 0 "${taps[@]}"
sleep 1
highlight=$(cyan_pixels "$work/screen.png")

# A second editor on the same save while the first has it open: it cannot
# take the save (another program is editing it), so Return leaves it on the
# save list, where an arrow key takes the message away and one Escape ends
# it with status 0. It writes nothing.
cp "$save" "$work/held.sav"
rm -f "$drive_c/qvn_run/status2.txt"
printf 'qvn_edit.exe\r\necho %%errorlevel%% > status2.txt\r\n' >"$drive_c/qvn_run/run2.bat"
(cd "$drive_c/qvn_run" && exec wineconsole cmd /c run2.bat) >"$work/wineconsole2.log" 2>&1 &
second=""
for _ in $(seq 100); do
  second=$(xdotool search --name 'cmd.exe' 2>/dev/null | grep -vx "$window" | tail -1 || true)
  [ -n "$second" ] && break
  sleep 0.1
done
[ -n "$second" ] || fail "no second console window appeared"
xdotool windowfocus --sync "$second" 2>/dev/null || xdotool windowfocus "$second"
ready=0
for _ in $(seq 50); do
  [ "$(cyan_pixels "$work/second-start.png" "$second")" -gt 100 ] && { ready=1; break; }
  sleep 0.2
done
[ "$ready" = 1 ] || fail "the second editor's save list did not appear (see $work/second-start.png)"
key Return # refused: the message over the save list
import -window "$second" "$work/second-refused.png"
key Right  # the save list again
key Escape # the farewell: only from the save list
for _ in $(seq 100); do
  [ -s "$drive_c/qvn_run/status2.txt" ] && break
  sleep 0.1
done
[ -s "$drive_c/qvn_run/status2.txt" ] || fail "the second editor did not end: it opened the save (see $work/second-refused.png)"
status=$(tr -d ' \r\n' <"$drive_c/qvn_run/status2.txt")
[ "$status" = 0 ] || fail "the second editor's exit status $status"
cmp -s "$work/held.sav" "$save" || fail "the save changed while the second editor ran"

# Back to the first editor, once the second window is gone: with no window
# manager, Wine takes a click as the window's activation.
for _ in $(seq 50); do
  xdotool search --name 'cmd.exe' 2>/dev/null | grep -qx "$second" || break
  sleep 0.1
done
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
xdotool mousemove --window "$window" 200 200 click 1
sleep 0.5
for _ in 1 2 3 4; do key Escape; done

for _ in $(seq 100); do
  [ -s "$drive_c/qvn_run/status.txt" ] && break
  sleep 0.1
done
wait "$console" 2>/dev/null || true
[ -s "$drive_c/qvn_run/status.txt" ] || fail "the editor did not end (see $work/screen.png)"
status=$(tr -d ' \r\n' <"$drive_c/qvn_run/status.txt")
[ "$status" = 0 ] || fail "exit status $status"

position=$((anchor + small_guns))
value=$(od -A n -t u4 -j "$position" -N 4 "$save" | tr -d ' ')
[ "$value" = 76 ] || fail "Small Guns at $position holds $value, not 76 (45, one Right and 30 quick taps)"
changed=$({ cmp -l "$work/before.sav" "$save" || true; } | awk -v p="$position" '$1 - 1 < p || $1 - 1 > p + 3' | wc -l)
[ "$changed" = 0 ] || fail "$changed bytes changed outside Small Guns"
[ "$highlight" -gt 100 ] || fail "the screenshot shows no cyan highlight (see $work/screen.png)"

echo "windows e2e: Small Guns 45 -> 76 (one Right, 30 quick taps) at byte $position, exit status 0, screenshot $work/screen.png; a second editor on the save was refused and wrote nothing ($work/second-refused.png)"
