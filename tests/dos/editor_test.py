"""The real QVN_EDIT.EXE in DOSBox 0.74 on an Xvfb display, driven with
key-down and key-up events on the DOSBox window and read back from the
window as text cells (dosbox.py). Started by run.sh:
  editor_test.py --tools DIR --template DIR --exe QVN_EDIT.EXE --anchor N
                 --savegen PATH --work DIR [--only TEXT]

Each case runs DOSBox afresh on a fresh copy of the template folder and
the editor: C: holds QVN_EDIT.EXE, QVN_EDIT.CFG naming C:\\QORVANE,
KEYBUF.COM, and the saves in C:\\QORVANE\\CORE\\USER\\SAVE; EDIT.SAV holds
one character, Vera, whose Statistics are 5 to 11 (N is her anchor). The
autoexec runs the editor, then KEYBUF.COM, which writes what the editor left in the BIOS
keyboard buffer to KEYBUF.TXT, then leaves DOSBox at its prompt. After a
key, the test waits for what the key must show; where a key must not act
twice, a later key (Down) is waited for, so every effect of the one before
has been shown by then.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import dosbox
from dosbox import DosBox, DosBoxError

SAVES = os.path.join("QORVANE", "CORE", "USER", "SAVE")
SAVE_LIST = ["alpha.sav", "edit.sav", "slot1.sav", "tiny.sav"]
STATISTICS = ["ST", "PE", "EN", "CH", "IN", "AG", "LK"]
FIRST_STATISTIC = -1669  # ST's offset from the anchor; the others follow, 4 bytes apart
FAREWELL = "Thanks for using my Qorvane Saved Game Editor"
TITLE_CORNERS = {(0, 0): 0xC9, (79, 0): 0xBB, (0, 24): 0xC8, (79, 24): 0xBC}
PROMPT = "C:\\>"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def first_word(text):
    words = (text or "").split()
    return words[0] if words else None


def value_at(path, position):
    with open(path, "rb") as save:
        save.seek(position)
        return int.from_bytes(save.read(4), "little")


class Editor:
    """One run of DOSBox with the editor in it, on a fresh C: folder."""

    def __init__(self, context, name, prepare=None, user=None, wait_list=True, cycles="auto"):
        """`prepare(folder)` changes the fresh C: folder before DOSBox
        starts; `user` runs DOSBox as that user id (its folder then under
        /tmp, theirs)."""
        self.context = context
        self.name = name
        # The run's own folder: C: in it, and DOSBox's conf and home.
        if user is None:
            self.base = os.path.join(context.work, name)
            shutil.rmtree(self.base, ignore_errors=True)
            os.makedirs(self.base)
        else:
            # In /tmp, which that user can reach whatever TMPDIR says.
            self.base = tempfile.mkdtemp(prefix="qvn-dos-", dir="/tmp")
        self.folder = os.path.join(self.base, "c")
        shutil.copytree(context.template, self.folder)
        shutil.copyfile(context.exe, os.path.join(self.folder, "QVN_EDIT.EXE"))
        if prepare is not None:
            prepare(self.folder)
        if user is not None:
            os.chmod(self.base, 0o755)
            for root, folders, files in os.walk(self.base):
                for entry in folders + files:
                    os.lchown(os.path.join(root, entry), user, user)
            os.chown(self.base, user, user)
        self.save = os.path.join(self.folder, SAVES, "EDIT.SAV")
        self.pristine = os.path.join(context.template, SAVES, "EDIT.SAV")
        self.anchor = context.anchor
        self.depth = 0  # screens below the save list
        self.box = DosBox(context.display, context.atlas, self.base, self.folder, ["QVN_EDIT.EXE", "KEYBUF.COM"],
                          name=name, user=user, cycles=cycles)
        if wait_list:
            self.wait_for("the save list", lambda s: s.shows(SAVE_LIST[-1]) and s.highlighted() == SAVE_LIST[0])

    def close(self):
        self.box.close()
        if not self.base.startswith(self.context.work):
            shutil.rmtree(self.base, ignore_errors=True)

    def tap(self, key, **timing):
        self.box.tap(key, **timing)

    def wait_for(self, what, condition, timeout=20):
        try:
            return self.box.wait_for(what, condition, timeout)
        except DosBoxError:
            self.box.save_capture(os.path.join(self.context.work, self.name + "-failed.png"))
            raise

    def position(self, field):
        return self.anchor + FIRST_STATISTIC + 4 * STATISTICS.index(field)

    def value(self, field):
        return value_at(self.save, self.position(field))

    def changed_offsets(self):
        with open(self.pristine, "rb") as before, open(self.save, "rb") as after:
            old, new = before.read(), after.read()
        check(len(old) == len(new), "the save is %d bytes long, %d before" % (len(new), len(old)))
        return [i for i in range(len(old)) if old[i] != new[i]]

    def wait_highlight(self, entry, what=None):
        return self.wait_for(what or "%s highlighted" % entry, lambda s: s.highlighted() == entry)

    def wait_field(self, field, value, highlighted=None):
        """Waits until the field list shows `value` for `field` (and
        `highlighted` is the highlighted field), then checks the save."""
        def shown(screen):
            row = screen.row_of("\u2551%s " % field)
            if row < 0 or screen.line(row).split()[1:2] != [str(value)]:
                return False
            return highlighted is None or first_word(screen.highlighted()) == highlighted
        self.wait_for("%s showing %d" % (field, value), shown)
        stored = self.value(field)
        check(stored == value, "%s holds %d in the save, %d on the screen" % (field, stored, value))

    def open_statistics(self, enter="Return"):
        """From the save list: edit.sav, Vera, Statistics, with `enter`."""
        self.tap("Down")
        self.wait_highlight("edit.sav")
        self.tap(enter)
        self.wait_for("the character list", lambda s: s.highlighted() == "Vera")
        self.open_highlighted_statistics(enter)

    def open_highlighted_statistics(self, enter="Return"):
        """From the character list: the highlighted one's Statistics."""
        self.tap(enter)
        self.wait_for("the category menu", lambda s: s.highlighted() == "Statistics" and s.shows("Misc"))
        self.tap(enter)
        self.wait_for("the Statistics", lambda s: s.shows("\u2551LK ") and first_word(s.highlighted()) == "ST")
        self.depth = 3

    def wait_exit(self):
        """The editor has ended and KEYBUF.COM after it: what it found
        left in the BIOS buffer (a count, then scan code and character of
        each key)."""
        report = os.path.join(self.folder, "KEYBUF.TXT")
        def written():
            self.box.check_running()
            return os.path.exists(report) and open(report).read().endswith("\n")
        try:
            dosbox.wait_until("the editor's end (KEYBUF.TXT)", written, 20)
        except DosBoxError:
            self.box.save_capture(os.path.join(self.context.work, self.name + "-failed.png"))
            raise
        return open(report).read().split()

    def leave(self):
        """Escape back to the farewell: one Escape for each screen below
        the save list and one more."""
        for _ in range(self.depth + 1):
            self.tap("Escape")
        left = self.wait_exit()
        self.wait_for("the farewell and the prompt", lambda s: s.shows(FAREWELL) and prompt_row(s) >= 0)
        check(left == ["0"], "keys left in the BIOS buffer after the run: %s" % left)


def prompt_row(screen):
    """The row of the bare prompt C:\\> that follows KEYBUF.COM's line
    (the cursor's cell may show as unknown); -1 when it is not there."""
    keybuf = max((row for row in range(dosbox.ROWS) if screen.line(row).startswith(PROMPT + "KEYBUF.COM")),
                 default=-1)
    if keybuf < 0:
        return -1
    for row in range(keybuf + 1, dosbox.ROWS):
        line = screen.line(row).rstrip(" \ufffd")
        if line:
            return row if line == PROMPT else -1
    return -1


# ---- The cases.

def frame_faults(screen):
    """What is wrong with the save list's frame and highlight, as a list
    of texts (empty when nothing)."""
    faults = []
    for (column, row), character in TITLE_CORNERS.items():
        if (screen.character(column, row), screen.attribute(column, row)) != (character, 0x0F):
            faults.append("the corner at %d,%d is %#04x in %#04x" % (
                column, row, screen.character(column, row), screen.attribute(column, row)))
    for row in range(1, 24):
        for column in (0, 79):
            if (screen.character(column, row), screen.attribute(column, row)) != (0xBA, 0x0F):
                faults.append("the side at %d,%d is %#04x in %#04x" % (
                    column, row, screen.character(column, row), screen.attribute(column, row)))
    if not screen.line(0).startswith("\u2554\u2561 Qorvane") or "\u255e\u2550" not in screen.line(0):
        faults.append("no title in the top border")
    rows = [screen.row_of("\u2551" + name + " ") for name in SAVE_LIST]
    if rows != [1, 2, 3, 4]:
        faults.append("the saves are on rows %s" % rows)
    for column in range(1, 1 + len(SAVE_LIST[0])):
        if screen.attribute(column, 1) != 0x30:
            faults.append("the highlighted save's letter at %d has attribute %#04x" % (
                column, screen.attribute(column, 1)))
    if screen.attribute(1, 2) != 0x0F:
        faults.append("the second save is drawn in %#04x" % screen.attribute(1, 2))
    return faults


def case_save_list(context):
    """The save list in its frame: the double border in bright white on
    black with the title in it, the saves in order on rows 1 to 4, the first
    one's letters black on cyan; Down and Up move the highlight."""
    editor = Editor(context, "save-list")
    try:
        try:
            editor.wait_for("the save list's frame", lambda s: not frame_faults(s), timeout=5)
        except DosBoxError as error:
            raise Failure("%s: %s" % (error, "; ".join(frame_faults(editor.box.screen()))))
        editor.tap("Down")
        editor.wait_highlight(SAVE_LIST[1])
        editor.tap("Up")
        editor.wait_highlight(SAVE_LIST[0])
        editor.leave()
    finally:
        editor.close()


def case_screens(context):
    """Enter on a save, a character and Statistics: the field list with the
    values the save holds."""
    editor = Editor(context, "screens")
    try:
        editor.open_statistics()
        for field, value in zip(STATISTICS, range(5, 12)):
            editor.wait_field(field, value)
        editor.leave()
        check(editor.changed_offsets() == [], "the save changed without an edit")
    finally:
        editor.close()


def case_edit_keys(context):
    """Each edit key acts once per tap, on the value in the save."""
    editor = Editor(context, "edit-keys")
    try:
        editor.open_statistics()
        steps = [("Right", 6), ("Left", 5), ("equal", 105), ("minus", 5), ("KP_Add", 105), ("KP_Subtract", 5),
                 ("bracketright", 2147483647), ("bracketleft", 0), ("Right", 1)]
        for key, value in steps:
            editor.tap(key)
            editor.wait_field("ST", value)
        editor.tap("Down")
        editor.wait_field("ST", 1, highlighted="PE")
        start = editor.position("ST")
        changed = editor.changed_offsets()
        check(changed and all(start <= offset < start + 4 for offset in changed),
              "bytes changed outside ST: %s" % changed)
        editor.leave()
    finally:
        editor.close()


def case_held_key(context):
    """Right held for 1.5 s acts once, though DOSBox repeats its make code
    some 30 times a second after half a second; so does keypad 6 (as
    KP_Right: the key with Num Lock off, whose X key name needs no Num
    Lock press from xdotool)."""
    editor = Editor(context, "held-key")
    try:
        editor.open_statistics()
        editor.box.hold("Right", 1.5)
        editor.tap("Down")
        editor.wait_field("PE", 6, highlighted="PE")
        editor.wait_field("ST", 6)
        editor.box.hold("KP_Right", 1.5)
        editor.tap("Up")
        editor.wait_field("ST", 6, highlighted="ST")
        editor.wait_field("PE", 7)
        editor.leave()
    finally:
        editor.close()


def case_back_to_back(context):
    """Taps sent back to back, all in one go: DOSBox's keyboard controller
    hands their bytes on a fraction of a millisecond apart, while the
    editor is still busy with the tap before, and each tap acts once. The
    emulated CPU is slow (cycles=fixed 1000, a slow 386): the editor's
    repaint then lasts long enough that some of those bytes come while it
    is in real mode for its reads, and they must reach the editor, not the
    BIOS (as DOSBox times them from the first byte on, which ones do is the
    same every run). The taps alternate keypad 6 and
    the grey Right (then keypad 4 and Left): SDL takes a key's release and
    press at the same instant for X's own repeat and drops both. A burst
    is of 18 bytes: DOSBox's keyboard controller keeps 32."""
    editor = Editor(context, "back-to-back", cycles="fixed 1000")
    try:
        editor.open_statistics()
        for keys, value in [(["KP_Right", "Right"] * 3, 11), (["Right", "KP_Right"] * 3, 17),
                            (["KP_Left", "Left"] * 3, 11)]:
            editor.box.burst(keys)
            editor.tap("Down")
            editor.wait_field("PE", 6, highlighted="PE")
            editor.wait_field("ST", value)
            editor.tap("Up")
            editor.wait_field("ST", value, highlighted="ST")
        editor.leave()
    finally:
        editor.close()


def case_arrows_alike(context):
    """The cursor block and the keypad move and edit alike; keypad Enter
    opens as Enter."""
    editor = Editor(context, "arrows")
    try:
        for key in ["End", "Home", "KP_End", "KP_Home", "Next", "Prior", "KP_Next", "KP_Prior"]:
            editor.tap(key)
            entry = SAVE_LIST[-1] if key in ("End", "KP_End", "Next", "KP_Next") else SAVE_LIST[0]
            editor.wait_highlight(entry, "%s: %s highlighted" % (key, entry))
        editor.open_statistics("KP_Enter")
        moves = [("Down", "PE"), ("KP_Down", "EN"), ("Up", "PE"), ("KP_Up", "ST")]
        for key, field in moves:
            editor.tap(key)
            editor.wait_for("%s: %s highlighted" % (key, field), lambda s: first_word(s.highlighted()) == field)
        edits = [("Right", 6), ("KP_Right", 7), ("Left", 6), ("KP_Left", 5)]
        for key, value in edits:
            editor.tap(key)
            editor.wait_field("ST", value)
        editor.leave()
    finally:
        editor.close()


def case_farewell(context):
    """Escape from the field list back to the farewell, keys the editor
    does not use typed on the way (letters, Ctrl+C, Ctrl+Break and Pause,
    DOSBox sending both as Pause's 0xE1 sequence): the editor goes on,
    nothing is left in the BIOS buffer, and the DOSBox prompt takes a
    typed key afterwards."""
    editor = Editor(context, "farewell")
    try:
        editor.open_statistics()
        for key in ["a", "b", "ctrl+c", "ctrl+Pause", "Pause", "space", "1"]:
            editor.tap(key)
        editor.tap("Right")
        editor.wait_field("ST", 6)
        editor.leave()
        screen = editor.box.screen()
        row = prompt_row(screen)
        editor.tap("x")
        editor.wait_for("x typed at the prompt", lambda s: s.line(row).rstrip(" \ufffd") == PROMPT + "x")
    finally:
        editor.close()


def case_large_save(context):
    """A save of 100 MiB (more than DOSBox's 16 MiB of memory) whose three
    characters lie past 64 MiB: listed, scanned in windows, opened, a value
    edited in place at the right byte. Keys typed during the scan (it
    lasts seconds in DOSBox, its reads in real mode) all reach the editor:
    two Downs move the character list's highlight to the third name, and
    nothing is left in the BIOS buffer."""
    big = os.path.join(context.work, "BIG.SAV")
    description = os.path.join(context.work, "big.txt")
    with open(description, "w") as text:
        text.write("seed 21\nleading 70M\nrecord hf 02 name=Vera typical value=%d:5\n"
                   "record hm 03 name=Orin typical\nrecord hf 04 name=Kess typical\nsize 100M\n" % FIRST_STATISTIC)
    out = subprocess.run([context.savegen, "--describe", description, big], check=True, stdout=subprocess.PIPE)
    anchor = int(out.stdout.split()[0])
    check(anchor > 64 << 20, "Vera's anchor %d is not past 64 MiB" % anchor)

    def prepare(folder):
        saves = os.path.join(folder, SAVES)
        for name in os.listdir(saves):
            os.remove(os.path.join(saves, name))
        shutil.copyfile(big, os.path.join(saves, "BIG.SAV"))
    editor = Editor(context, "large-save", prepare, wait_list=False)
    try:
        editor.wait_for("the save list", lambda s: s.highlighted() == "big.sav")
        editor.save = os.path.join(editor.folder, SAVES, "BIG.SAV")
        editor.anchor = anchor
        editor.tap("Return")
        editor.wait_for("the scanning line", lambda s: s.shows("Scanning file"), timeout=5)
        for key in ["Down", "a", "Down", "b"]:
            editor.tap(key, held=0.08, after=0.04)
        editor.wait_for("the character list, Vera highlighted", lambda s: s.highlighted() == "Vera" and s.shows("Kess"))
        editor.open_highlighted_statistics()
        editor.wait_field("ST", 5)
        editor.tap("Right")
        editor.wait_field("ST", 6)
        editor.leave()
        changed = []
        with open(big, "rb") as before, open(editor.save, "rb") as after:
            while True:
                base = before.tell()
                old, new = before.read(1 << 20), after.read(1 << 20)
                if not old and not new:
                    break
                if old != new:
                    changed += [base + i for i in range(min(len(old), len(new))) if old[i] != new[i]]
                    changed += [base + i for i in range(min(len(old), len(new)), max(len(old), len(new)))]
        check(changed == [editor.position("ST")], "bytes changed at %s, not only ST's first at %d" % (
            changed[:10], editor.position("ST")))
    finally:
        editor.close()


def case_read_only(context):
    """A save made read-only on the host: Enter on it says it cannot be
    opened and that nothing was written, an arrow key brings the list
    back, and the save is unchanged. (As root, DOSBox runs as nobody: root
    would be let write the file whatever its mode.)"""
    def prepare(folder):
        os.chmod(os.path.join(folder, SAVES, "EDIT.SAV"), 0o444)
    editor = Editor(context, "read-only", prepare, user=65534 if os.geteuid() == 0 else None)
    try:
        editor.tap("Down")
        editor.wait_highlight("edit.sav")
        editor.tap("Return")
        lines = ["Cannot open edit.sav", "Access is denied", "Nothing was written."]
        editor.wait_for("the message with %s" % lines, lambda s: all(s.shows(line) for line in lines))
        editor.tap("Down")
        editor.wait_for("the save list again", lambda s: s.shows(SAVE_LIST[-1]) and s.highlighted() is not None
                        and not s.shows("Cannot open"))
        editor.leave()
        check(editor.changed_offsets() == [], "the read-only save changed")
    finally:
        editor.close()


def case_no_config(context):
    """No qvn_edit.cfg: the directory-error screen with the path tried and
    the line that says the file was not found in C:\\; then the prompt."""
    editor = Editor(context, "no-config", lambda folder: os.remove(os.path.join(folder, "QVN_EDIT.CFG")),
                    wait_list=False)
    try:
        left = editor.wait_exit()
        check(left == ["0"], "keys left in the BIOS buffer: %s" % left)
        lines = ["There was an error reading from the directory:", "\\core\\user\\save\\",
                 "qvn_edit.cfg was not found in C:\\, the folder the editor was started in."]
        editor.wait_for("the directory-error screen with %s" % lines, lambda s: all(s.shows(line) for line in lines))
        row = prompt_row(editor.wait_for("the prompt", lambda s: prompt_row(s) >= 0))
        editor.tap("x")
        editor.wait_for("x typed at the prompt", lambda s: s.line(row).rstrip(" \ufffd") == PROMPT + "x")
    finally:
        editor.close()


def case_cut_short(context):
    """The save cut short on the host while its field list is open, inside
    ST's bytes and then before them: every edit key says that the save ends
    before the value, and the save keeps the length it was cut to. (DOSBox
    reads through a host stdio buffer that may still hold the bytes cut
    off; only the size DOS gives is the file's own.)"""
    editor = Editor(context, "cut-short")
    try:
        editor.open_statistics()
        start = editor.position("ST")
        for length in [start + 2, start - 10]:
            os.truncate(editor.save, length)
            for key in ["Right", "Left", "equal", "bracketleft", "bracketright"]:
                editor.tap(key)
                editor.wait_for("%s on a save cut to %d: the message" % (key, length),
                                lambda s: s.shows("the save ends before this value"))
                editor.tap("Down")
                editor.wait_for("the message gone", lambda s: not s.shows("the save ends before this value"))
                editor.tap("Up")
                editor.wait_for("ST highlighted", lambda s: first_word(s.highlighted()) == "ST")
                size = os.path.getsize(editor.save)
                check(size == length, "%s on a save cut to %d made it %d bytes long" % (key, length, size))
        editor.leave()
    finally:
        editor.close()


CASES = [
    ("the save list's frame and highlight", case_save_list),
    ("Enter to a character, a category, the field list", case_screens),
    ("each edit key acts once per tap", case_edit_keys),
    ("a key held 1.5 s acts once", case_held_key),
    ("taps back to back act each once", case_back_to_back),
    ("cursor block and keypad alike; keypad Enter", case_arrows_alike),
    ("Escape to the farewell; nothing left for the prompt", case_farewell),
    ("a 100 MiB save, its characters past 64 MiB", case_large_save),
    ("a read-only save", case_read_only),
    ("a save cut short on the host while open", case_cut_short),
    ("no qvn_edit.cfg", case_no_config),
]


class Context:
    pass


def main():
    # Ended from outside (a CI timeout): the cases' clean-up still runs,
    # so no DOSBox or Xvfb is left behind.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    parser = argparse.ArgumentParser()
    parser.add_argument("--tools", required=True, help="the folder with ATLAS.COM")
    parser.add_argument("--template", required=True, help="the C: folder each case starts from")
    parser.add_argument("--exe", required=True, help="QVN_EDIT.EXE")
    parser.add_argument("--anchor", required=True, type=int, help="Vera's anchor in EDIT.SAV")
    parser.add_argument("--savegen", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--only", default="", help="run only the cases whose name holds this text")
    args = parser.parse_args()

    context = Context()
    context.work = os.path.abspath(args.work)
    context.template = os.path.abspath(args.template)
    context.exe = os.path.abspath(args.exe)
    context.savegen = args.savegen
    context.anchor = args.anchor
    context.display = dosbox.Display(context.work)
    passed = failed = 0
    try:
        context.atlas, _ = dosbox.load_atlas(context.display, context.work, args.tools)
        for name, case in CASES:
            if args.only not in name:
                continue
            started = time.monotonic()
            try:
                case(context)
                passed += 1
                print("dos: %s: passed (%.1f s)" % (name, time.monotonic() - started), flush=True)
            except (Failure, DosBoxError, OSError, subprocess.CalledProcessError) as error:
                failed += 1
                print("dos: %s: FAILED: %s" % (name, error), flush=True)
    except DosBoxError as error:
        print("dos: %s" % error, flush=True)
        failed += 1
    finally:
        context.display.close()
    print("dos: %d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
