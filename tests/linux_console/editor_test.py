"""The real qvn_edit on tty1 of an emulated PC, driven by key-down and
key-up events into the emulated keyboard controller (vm.py). Started by
run.sh, which builds the initramfs:
  editor_test.py --kernel VMLINUZ --initrd INITRD --work DIR --anchor N

Each case starts the editor afresh on fresh saves (the demo installation
and edit.sav, whose one character, Vera, has the Statistics 5 to 11; N is
her anchor) and reads back tty1's cells from /dev/vcsa1, the save's bytes
and the console's keyboard mode. After a key, the test waits for what the
key must show; where a key must not act twice, a later key (Down) is
waited for, so every effect of the one before has been shown by then.
"""

import argparse
import sys
import time
import traceback

from vm import Guest, GuestError

SAVES = "/tmp/demo/game/core/user/save"
SAVE = SAVES + "/edit.sav"
PRISTINE = "/opt/demo/game/core/user/save/edit.sav"
SAVE_LIST = ["big squad.sav", "Campaign - Day 12.sav", "edit.sav", "quicksave.sav", "slot1.sav", "tiny.sav"]
STATISTICS = ["ST", "PE", "EN", "CH", "IN", "AG", "LK"]
FIRST_STATISTIC = -1669  # ST's offset from the anchor; the others follow, 4 bytes apart
FAREWELL = "Thanks for using my Qorvane Saved Game Editor"


class Failure(Exception):
    pass


def first_word(text):
    words = (text or "").split()
    return words[0] if words else None


def check(condition, message):
    if not condition:
        raise Failure(message)


class Editor:
    """One run of qvn_edit on tty1, under vt_probe run as under a
    job-control shell."""

    def __init__(self, guest, anchor, outsider=False):
        """`outsider`: run by a user for whom tty1 is not the controlling
        terminal, who may not change its keyboard mode."""
        self.guest = guest
        self.anchor = anchor
        self.depth = 0  # screens below the save list
        guest.run("rm -rf /tmp/demo /tmp/status && cp -a /opt/demo /tmp/demo")
        # A clean screen for the run; not a terminal reset, which would put
        # the keyboard mode back itself.
        guest.run("printf '\\033[H\\033[2J' >/dev/tty1")
        if outsider:
            guest.run("cd /tmp/demo && LANG=C.UTF-8 TERM=linux sh -c 'vt_probe as 1000"
                      " /opt/qvn/qvn_edit; echo \"exit $?\" >/tmp/status'"
                      " </dev/tty1 >/dev/tty1 2>/tmp/stderr & cd /")
            self.pid = self._wait_pid()
        else:
            guest.run("cd /tmp/demo && LANG=C.UTF-8 TERM=linux vt_probe run /tmp/status /opt/qvn/qvn_edit"
                      " </dev/tty1 >/dev/tty1 2>/tmp/stderr & echo $! >/tmp/session.new; cd /")
            self.pid = self._wait_pid()
            # The session of the run before gave tty1 to this one.
            guest.run("kill -9 $(cat /tmp/session 2>/dev/null) 2>/dev/null; mv /tmp/session.new /tmp/session")
        guest.wait_for("the save list", lambda s: s.shows(SAVE_LIST[-1]) and s.highlighted() == SAVE_LIST[0])

    def _wait_pid(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            pid = self.guest.run("pidof qvn_edit", check=False).strip()
            if pid:
                return int(pid)
            time.sleep(0.1)
        raise Failure("qvn_edit did not start: %s" % self.guest.text("cat /tmp/stderr /tmp/status 2>&1; true"))

    def value(self, field):
        offset = self.anchor + FIRST_STATISTIC + 4 * STATISTICS.index(field)
        return int(self.guest.text("od -An -tu4 -j %d -N 4 %s" % (offset, SAVE)))

    def changed_offsets(self):
        """The offsets (from 0) of the bytes of edit.sav that differ from
        the pristine copy."""
        out = self.guest.run("cmp -l %s %s" % (PRISTINE, SAVE), check=False).decode()
        return [int(line.split()[0]) - 1 for line in out.splitlines() if line.strip()]

    def wait_highlight(self, entry, what=None):
        return self.guest.wait_for(what or "%s highlighted" % entry, lambda s: s.highlighted() == entry)

    def wait_field(self, field, value, highlighted=None):
        """Waits until the field list shows `value` for `field` (and
        `highlighted` is the highlighted field), then checks the save."""
        def shown(screen):
            row = screen.row_of("\u2551%s " % field)
            if row < 0 or screen.line(row).split()[1:2] != [str(value)]:
                return False
            return highlighted is None or first_word(screen.highlighted()) == highlighted
        self.guest.wait_for("%s showing %d" % (field, value), shown)
        check(self.value(field) == value, "%s holds %d in the save, %d on the screen" % (field, self.value(field), value))

    def open_statistics(self, enter="ret"):
        """From the save list: edit.sav, Vera, Statistics, with `enter`."""
        g = self.guest
        g.tap("down")
        g.tap("down")
        self.wait_highlight("edit.sav")
        g.tap(enter)
        g.wait_for("the character list", lambda s: s.highlighted() == "Vera")
        g.tap(enter)
        g.wait_for("the category menu", lambda s: s.highlighted() == "Statistics" and s.shows("Misc"))
        g.tap(enter)
        g.wait_for("the Statistics", lambda s: s.shows("\u2551LK ") and first_word(s.highlighted()) == "ST")
        self.depth = 3
        for field, value in zip(STATISTICS, range(5, 12)):
            self.wait_field(field, value)

    def state(self):
        return self.guest.text("sed -n 's/^State:\\t\\(.\\).*/\\1/p' /proc/%d/status 2>/dev/null; true" % self.pid)

    def wait_end(self, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            status = self.guest.run("cat /tmp/status 2>/dev/null", check=False).decode().strip()
            if status:
                return status
            time.sleep(0.1)
        raise Failure("qvn_edit did not end")

    def leave(self):
        """Escape back to the farewell: one Escape for each screen below
        the save list and one more; an Escape more would be left on the
        console for whatever reads it next."""
        for _ in range(self.depth + 1):
            self.guest.tap("esc")
        status = self.wait_end()
        self.guest.wait_for("the farewell", lambda s: s.shows(FAREWELL))
        check(status == "exit 0", "the run ended with %s" % status)


class Console:
    """What the console is outside the runs, and the checks that it is so
    again after each."""

    def __init__(self, guest):
        self.guest = guest
        self.mode = self.keyboard_mode()
        check(self.mode in ("unicode", "xlate"), "tty1 starts in keyboard mode %s" % self.mode)

    def keyboard_mode(self):
        return self.guest.text("vt_probe mode /dev/tty1")

    def check_mode_restored(self, when="after the run"):
        mode = self.keyboard_mode()
        check(mode == self.mode, "the keyboard mode is %s %s, %s before" % (mode, when, self.mode))

    def check_takes_text(self):
        """A line typed on tty1 reaches a program that reads it, and shows."""
        g = self.guest
        g.run("rm -f /tmp/typed; (read -r line </dev/tty1; echo \"$line\" >/tmp/typed) & echo $! >/tmp/reader")
        g.type_text("typed ok\n")
        deadline = time.monotonic() + 10
        while g.run("cat /tmp/typed 2>/dev/null", check=False).decode().strip() != "typed ok":
            if time.monotonic() > deadline:
                g.run("kill $(cat /tmp/reader) 2>/dev/null; true")
                raise Failure("a line typed on tty1 did not arrive; the screen:\n%s" % g.screen().text())
            time.sleep(0.1)
        check(g.screen().shows("typed ok"), "the typed line is not echoed on tty1")

    def put_back(self):
        """After a failed case: the console as it was, for the next."""
        self.guest.run("vt_probe setmode /dev/tty1 %s; stty -F /dev/tty1 sane; chvt 1; true" % self.mode)


# ---- The cases.

def case_screens(guest, console, anchor):
    """The save list in its order, then a save, a character and the
    Statistics with their values."""
    editor = Editor(guest, anchor)
    screen = guest.screen()
    rows = [screen.row_of("\u2551" + name + " ") for name in SAVE_LIST]
    check(rows == list(range(1, 1 + len(SAVE_LIST))), "the save list rows: %s\n%s" % (rows, screen.text()))
    # The console's own cells: the frame bright white on black, the
    # highlight's letters black on cyan (not the dark grey a bold kept from
    # the frame's bright white would give).
    check(screen.attribute(0, 0) == 0x0F, "the frame's corner has attribute %#04x" % screen.attribute(0, 0))
    highlight = screen.line(rows[0])
    letter = next(c for c in range(1, screen.columns - 1) if highlight[c] != " ")
    check(screen.attribute(letter, rows[0]) == 0x30,
          "the highlighted save's letters have attribute %#04x" % screen.attribute(letter, rows[0]))
    editor.open_statistics()
    editor.leave()
    check(editor.changed_offsets() == [], "the save changed without an edit")
    console.check_mode_restored()


def case_edit_keys(guest, console, anchor):
    """Each edit key acts once per tap, on the value in the save."""
    editor = Editor(guest, anchor)
    editor.open_statistics()
    steps = [("right", 6), ("left", 5), ("equal", 105), ("minus", 5), ("kp_add", 105), ("kp_subtract", 5),
             ("bracket_right", 2147483647), ("bracket_left", 0), ("right", 1)]
    for key, value in steps:
        guest.tap(key)
        editor.wait_field("ST", value)
    guest.tap("down")
    editor.wait_field("ST", 1, highlighted="PE")
    start = anchor + FIRST_STATISTIC
    changed = editor.changed_offsets()
    check(changed and all(start <= offset < start + 4 for offset in changed),
          "bytes changed outside ST: %s" % changed)
    editor.leave()
    console.check_mode_restored()


def case_held_key(guest, console, anchor):
    """Right held for 1.5 s acts once, and so does keypad 6 held as long
    with the keyboard's repeat (its make code sent again ten times: QEMU's
    keyboard has no repeat of its own)."""
    editor = Editor(guest, anchor)
    editor.open_statistics()
    guest.hold("right", 1.5)
    guest.tap("down")
    editor.wait_field("PE", 6, highlighted="PE")
    editor.wait_field("ST", 6)
    guest.keys([("kp_6", True)])
    for _ in range(10):
        time.sleep(0.15)
        guest.keys([("kp_6", True)])
    guest.keys([("kp_6", False)])
    guest.tap("up")
    editor.wait_field("ST", 6, highlighted="ST")
    editor.wait_field("PE", 7)
    editor.leave()
    console.check_mode_restored()


def case_back_to_back(guest, console, anchor):
    """Five taps of keypad 6 sent back to back, in one message to the
    keyboard controller, add five."""
    editor = Editor(guest, anchor)
    editor.open_statistics()
    guest.keys([("kp_6", down) for _ in range(5) for down in (True, False)])
    guest.tap("down")
    editor.wait_field("ST", 10, highlighted="PE")
    editor.leave()
    console.check_mode_restored()


def arrows_alike(guest, console, anchor):
    """The cursor block and the keypad move and edit alike; keypad Enter
    opens as Enter."""
    editor = Editor(guest, anchor)
    # Each key moves the highlight to the other end of the list.
    for key in ["end", "home", "kp_1", "kp_7", "pgdn", "pgup", "kp_3", "kp_9"]:
        guest.tap(key)
        entry = SAVE_LIST[-1] if key in ("end", "kp_1", "pgdn", "kp_3") else SAVE_LIST[0]
        editor.wait_highlight(entry, "%s: %s highlighted" % (key, entry))
    editor.open_statistics(enter="kp_enter")
    moves = [("down", "PE"), ("kp_2", "EN"), ("up", "PE"), ("kp_8", "ST")]
    for key, field in moves:
        guest.tap(key)
        guest.wait_for("%s: %s highlighted" % (key, field), lambda s: first_word(s.highlighted()) == field)
    edits = [("right", 6), ("kp_6", 7), ("left", 6), ("kp_4", 5)]
    for key, value in edits:
        guest.tap(key)
        editor.wait_field("ST", value)
    # With Shift held, as an enhanced keyboard wraps the cursor block in a
    # Shift press and release while Num Lock is on: Shift is no key here.
    for key, value in [("right", 6), ("kp_4", 5)]:
        guest.tap_with("shift", key)
        editor.wait_field("ST", value)
    editor.leave()
    console.check_mode_restored()


def case_arrows_num_lock_off(guest, console, anchor):
    check(guest.text("vt_probe leds /dev/tty1") == "none", "Num Lock is on")
    arrows_alike(guest, console, anchor)


def case_arrows_num_lock_on(guest, console, anchor):
    guest.tap("num_lock")
    try:
        check(guest.text("vt_probe leds /dev/tty1") == "num", "Num Lock did not come on")
        arrows_alike(guest, console, anchor)
    finally:
        guest.tap("num_lock")
    check(guest.text("vt_probe leds /dev/tty1") == "none", "Num Lock did not go off")


def case_keyboard_taken(guest, console, anchor):
    """While the editor runs, the console's keyboard is in K_RAW: Alt+F2
    switches to no other console, Ctrl+C and Pause do nothing, and the keys
    stay the editor's."""
    editor = Editor(guest, anchor)
    check(console.keyboard_mode() == "raw", "the keyboard mode is %s while the editor runs" % console.keyboard_mode())
    guest.tap_with("alt", "f2")
    guest.tap_with("ctrl", "c")
    guest.tap("pause")
    guest.tap("down")
    editor.wait_highlight(SAVE_LIST[1])
    check(guest.text("vt_probe active") == "1", "Alt+F2 switched to console %s" % guest.text("vt_probe active"))
    editor.leave()
    console.check_mode_restored()


def case_keyboard_refused(guest, console, anchor):
    """Where the console refuses its keyboard (tty1 is not the user's own
    terminal), the editor takes its keys as the console sends them."""
    editor = Editor(guest, anchor, outsider=True)
    mode = console.keyboard_mode()
    check(mode == console.mode, "the keyboard mode is %s while the editor runs, %s before" % (mode, console.mode))
    guest.tap("down")
    editor.wait_highlight(SAVE_LIST[1])
    guest.tap("kp_2")
    editor.wait_highlight(SAVE_LIST[2])
    editor.leave()
    console.check_mode_restored()


def case_farewell(guest, console, anchor):
    """Escape from the field list back to the farewell, which stays on the
    console with the last frame above it; the console takes text again."""
    editor = Editor(guest, anchor)
    editor.open_statistics()
    editor.leave()
    console.check_mode_restored()
    console.check_takes_text()


def case_xlate_console(guest, console, anchor):
    """A console in K_XLATE (not UTF-8) gets K_XLATE back, not K_UNICODE."""
    other = "xlate" if console.mode == "unicode" else "unicode"
    guest.run("vt_probe setmode /dev/tty1 %s" % other)
    try:
        check(console.keyboard_mode() == other, "tty1 did not go to keyboard mode %s" % other)
        editor = Editor(guest, anchor)
        editor.open_statistics()
        editor.leave()
        mode = console.keyboard_mode()
        check(mode == other, "the keyboard mode is %s after the run, %s before" % (mode, other))
    finally:
        guest.run("vt_probe setmode /dev/tty1 %s" % console.mode)
    console.check_mode_restored("once put back")


def ended_by(signal, number):
    def run(guest, console, anchor):
        editor = Editor(guest, anchor)
        editor.open_statistics()
        guest.tap("right")
        editor.wait_field("ST", 6)
        guest.run("kill -%s %d" % (signal, editor.pid))
        status = editor.wait_end()
        check(status == "signal %d" % number, "after SIG%s the run ended with %s" % (signal, status))
        console.check_mode_restored()
        check(editor.value("ST") == 6, "the edit before SIG%s is lost" % signal)
        if signal == "TERM":
            console.check_takes_text()
    run.__doc__ = "SIG%s ends the run by that signal and gives the keyboard back." % signal
    return run


def case_stop_continue(guest, console, anchor):
    """A stopped editor leaves the console usable; continued, its keys act
    again; its end gives the keyboard back."""
    editor = Editor(guest, anchor)
    editor.open_statistics()
    guest.run("kill -TSTP %d" % editor.pid)
    deadline = time.monotonic() + 10
    while editor.state() != "T":
        check(time.monotonic() < deadline, "qvn_edit did not stop on SIGTSTP (state %s)" % editor.state())
        time.sleep(0.1)
    console.check_mode_restored("while the editor is stopped")
    console.check_takes_text()
    guest.run("kill -CONT %d" % editor.pid)
    deadline = time.monotonic() + 10
    while console.keyboard_mode() != "raw":
        check(time.monotonic() < deadline, "K_RAW is not set again on continue: %s" % console.keyboard_mode())
        time.sleep(0.1)
    guest.wait_for("the Statistics again", lambda s: s.shows("\u2551LK ") and first_word(s.highlighted()) == "ST")
    guest.tap("right")
    editor.wait_field("ST", 6)
    editor.leave()
    console.check_mode_restored()
    console.check_takes_text()


CASES = [
    ("the save list, a save, a character, Statistics", case_screens),
    ("each edit key acts once per tap", case_edit_keys),
    ("a key held 1.5 s acts once", case_held_key),
    ("taps back to back act each once", case_back_to_back),
    ("cursor block and keypad alike, Num Lock off; keypad Enter", case_arrows_num_lock_off),
    ("cursor block and keypad alike, Num Lock on; keypad Enter", case_arrows_num_lock_on),
    ("the keyboard is the editor's while it runs", case_keyboard_taken),
    ("a console that refuses its keyboard: its own keys", case_keyboard_refused),
    ("Escape back to the farewell", case_farewell),
    ("the other keyboard mode given back as found", case_xlate_console),
    ("SIGTERM", ended_by("TERM", 15)),
    ("SIGHUP", ended_by("HUP", 1)),
    ("SIGSEGV", ended_by("SEGV", 11)),
    ("stop and continue", case_stop_continue),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kernel", required=True)
    parser.add_argument("--initrd", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--anchor", required=True, type=int)
    parser.add_argument("--only", default="", help="run only the cases whose name holds this text")
    args = parser.parse_args()

    guest = Guest(args.kernel, args.initrd, args.work)
    passed = failed = 0
    try:
        started = time.monotonic()
        guest.wait_ready()
        print("linux console: booted in %.1f s" % (time.monotonic() - started), flush=True)
        console = Console(guest)
        for name, case in CASES:
            if args.only not in name:
                continue
            started = time.monotonic()
            try:
                case(guest, console, args.anchor)
                passed += 1
                print("linux console: %s: passed (%.1f s)" % (name, time.monotonic() - started), flush=True)
            except Exception as error:  # a broken case must not keep the others from running
                failed += 1
                print("linux console: %s: FAILED: %s" % (name, error), flush=True)
                guest.run("kill -9 $(pidof qvn_edit) 2>/dev/null; true")
                console.put_back()
    except (Failure, GuestError):
        traceback.print_exc()
        failed += 1
    finally:
        guest.close()
    print("linux console: %d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
