#!/usr/bin/env bash
# The real qvn_edit in a real terminal window, kitty or xterm, on a private
# Xvfb display, driven by real key-down and key-up events (driver.sh).
#   editor_test.sh kitty|xterm BUILD_DIR WORK_DIR
# Two saves of one character each, a.sav and b.sav. Down is typed while the
# editor is starting (type-ahead, before its keyboard modes are on); then
# Enter, Enter, Down, Enter open the Skills of b.sav. In kitty Down is held
# past the key-repeat delay; in xterm, which repeats a held key itself, it
# is tapped. Then `]=[`, put in the clipboard before the editor started, is
# pasted on the second skill, Big Guns, and must change nothing; each edit
# key is tapped once, and Right and Left with Shift, Ctrl and Alt, and after
# each the save must hold exactly its result; Escape four times leads to
# the farewell. Passes when only b.sav's Big Guns changed
# (so the type-ahead Down and the held Down each moved once), the exit
# status is 0, and the terminal's modes and termios are as before. On the
# way, keys pressed behind the note to enlarge a shrunk window must change
# nothing, and Right pressed again after the focus came back must act.
set -euo pipefail
terminal=$1
build="$(cd "$2" && pwd)"
rm -rf "$3"
mkdir -p "$3"
work="$(cd "$3" && pwd)"
. "$(dirname "$0")/driver.sh"

small_guns=-1493
big_guns=-1489
energy_weapons=-1485

# The installation: qvn_edit.cfg names game/, whose save folder holds the saves.
saves="$work/game/core/user/save"
mkdir -p "$saves"
printf '%s\n' "$work/game" >"$work/qvn_edit.cfg"
for name in a b; do
  printf 'record hm 01 name=%s typical value=%d:45 value=%d:45 value=%d:45\n' \
    "$name" "$small_guns" "$big_guns" "$energy_weapons" >"$work/$name.txt"
  "$build/qvn_savegen" --describe "$work/$name.txt" "$saves/$name.sav" >"$work/$name.anchor"
  cp "$saves/$name.sav" "$work/$name.before"
done
anchor=$(head -1 "$work/b.anchor")
save="$saves/b.sav"

# The terminal's modes as a program can ask for them: the kitty keyboard
# flags, the alternate screen, focus events, bracketed paste, the cursor
# (DECRQM), then the device attributes; and the termios.
cat >"$work/modes.sh" <<'MODES'
saved=$(stty -g)
stty raw -echo min 0 time 5
printf '\033[?u\033[?1049$p\033[?1004$p\033[?2004$p\033[?25$p\033[c' >/dev/tty
cat
stty "$saved"
MODES
cat >"$work/run.sh" <<RUN
cd "$work"
printf '\033]52;cp;%s\a' "\$(printf ']=[' | base64)"
sh modes.sh >modes.before
stty -g >termios.before
touch ready
sleep 1
"$build/qvn_edit"
echo \$? >status
stty -g >termios.after
sh modes.sh >modes.after
touch done
sleep 600
RUN

driver_start_display "$work"
driver_start_terminal "$terminal" "$work" sh "$work/run.sh"
driver_wait 20 test -e "$work/ready" || driver_fail "the shell in the terminal did not start"
# Typed while the editor starts.
driver_key Down

# The whole text is read first: grep -q stops at the first match, and the
# broken pipe would fail kitty's get-text and so the check (pipefail).
screen_shows() { local text; text=$(driver_screen) && grep -q -- "$1" <<<"$text"; }
value_is() { [ "$(driver_value "$save" $((anchor + $1)))" = "$2" ]; }

for key in Return Return Down Return; do driver_key "$key"; done
if [ "$terminal" = kitty ]; then
  driver_wait 10 screen_shows "Small Guns" || driver_fail "the Skills list is not shown: $(driver_screen)"
  driver_hold Down 1.5
else
  driver_key Down
fi

# A paste is no key: Big Guns still holds 45 after it.
driver_paste
sleep 0.5
value_is "$big_guns" 45 ||
  driver_fail "the paste of ]=[ set Big Guns to $(driver_value "$save" $((anchor + big_guns)))"

# Each edit key once on Big Guns, which holds 45; a modifier changes no key.
steps="Right:46 Left:45 shift+Right:46 ctrl+Left:45 alt+Right:46 alt+Left:45"
steps="$steps equal:145 minus:45 KP_Add:145 KP_Subtract:45 bracketright:2147483647 bracketleft:0"
for step in $steps; do
  key=${step%%:*}
  expected=${step#*:}
  driver_key "$key"
  driver_wait 10 value_is "$big_guns" "$expected" ||
    driver_fail "after $key Big Guns holds $(driver_value "$save" $((anchor + big_guns))), not $expected"
done
# The last key took effect once: give a late repeat time to show.
sleep 0.5
value_is "$big_guns" 0 || driver_fail "Big Guns changed again after the last key"
if [ "$terminal" = kitty ]; then
  screen_shows "Big Guns" || driver_fail "the field list is not shown: $(driver_screen)"
fi

# Behind the note to enlarge the window no key acts, and the field list
# comes back as it was.
driver_shrink 300 200
for key in bracketright Right Return; do driver_key "$key"; done
driver_unshrink
sleep 0.5
value_is "$big_guns" 0 ||
  driver_fail "a key acted behind the size note: Big Guns holds $(driver_value "$save" $((anchor + big_guns)))"
if [ "$terminal" = kitty ]; then
  driver_wait 10 screen_shows "Big Guns" || driver_fail "the field list did not come back: $(driver_screen)"
fi

# Right held while the focus goes, let go elsewhere, and pressed again once
# the focus is back: kitty sends that press as a repeat, which acts as the
# press it is. Right acts twice.
xdotool keydown Right
sleep 0.1
driver_focus_out
xdotool keyup Right
driver_focus_in
driver_key Right
driver_wait 10 value_is "$big_guns" 2 ||
  driver_fail "after the focus came back Big Guns holds $(driver_value "$save" $((anchor + big_guns))), not 2"
sleep 0.5
value_is "$big_guns" 2 || driver_fail "Big Guns changed again after the focus came back"

for _ in 1 2 3 4; do driver_key Escape; done
driver_wait 10 test -e "$work/done" || driver_fail "the editor did not end"

# Only Big Guns of b.sav changed: the type-ahead Down moved once, the held
# Down once.
cmp -s "$work/a.before" "$saves/a.sav" || driver_fail "a.sav changed: the Down typed at the start was lost"
value_is "$small_guns" 45 || driver_fail "Small Guns changed: the held Down did not move"
value_is "$energy_weapons" 45 || driver_fail "Energy Weapons changed: the held Down moved more than once"
cmp -s -i 0:0 <(head -c $((anchor + big_guns)) "$save") <(head -c $((anchor + big_guns)) "$work/b.before") ||
  driver_fail "b.sav changed before Big Guns"
cmp -s <(tail -c +$((anchor + big_guns + 5)) "$save") <(tail -c +$((anchor + big_guns + 5)) "$work/b.before") ||
  driver_fail "b.sav changed after Big Guns"

[ "$(cat "$work/status")" = 0 ] || driver_fail "exit status $(cat "$work/status")"
cmp -s "$work/termios.before" "$work/termios.after" || driver_fail "termios not restored"
[ -s "$work/modes.before" ] || driver_fail "the terminal answered no query"
cmp -s "$work/modes.before" "$work/modes.after" ||
  driver_fail "modes not as before: $(od -c "$work/modes.before") / $(od -c "$work/modes.after")"
if [ "$terminal" = kitty ]; then
  screen_shows "Thanks for using my Qorvane Saved Game Editor" || driver_fail "no farewell: $(driver_screen)"
fi
echo "real terminal ($terminal): passed"
