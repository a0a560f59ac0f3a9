"""Checks of the DOS test's own tools in DOSBox, before the editor's cases
lean on them: the screen reader against a screen whose every cell is
known (PATTERN.COM), keys typed on the window reaching the BIOS
(KEYBUF.COM), and the scan codes that taps and a held key give at the
keyboard controller (KEYLOG.COM). Started by run.sh:
  dosbox_test.py --tools DIR --work DIR
"""

import argparse
import os
import shutil
import signal
import sys
import time

import dosbox
from dosbox import COLUMNS, ROWS, UNKNOWN, DosBox, DosBoxError


def pattern_cell(i):
    """What PATTERN.COM writes at cell i (pattern.asm)."""
    return (i * 7 + (i // 80) * 13) & 0xFF, ((i * 5) ^ (i >> 3)) & 0x7F


def render(atlas, character, attribute):
    """The tile the atlas says DOSBox draws for a cell."""
    foreground, background = atlas.colour(attribute & 15), atlas.colour(attribute >> 4)
    mask = atlas.masks[character]
    return b"".join(foreground if mask >> (127 - bit) & 1 else background for bit in range(128))


def unambiguous(atlas, character, attribute):
    """Whether the cell's tile can be read back as this one cell: its
    colours differ, its glyph is no other character's, and the inverse of
    its glyph is no character's either."""
    mask = atlas.masks[character]
    return (attribute & 15 != attribute >> 4 and atlas.glyphs.get(mask) == character
            and (dosbox.FULL ^ mask) not in atlas.glyphs)


def case_pattern(display, atlas, work, tools):
    """Every pixel of PATTERN.COM's screen is as the atlas draws the cells,
    and every cell that can be told apart reads back as written."""
    box = DosBox(display, atlas, work, tools, ["PATTERN.COM"], name="pattern")
    try:
        expected = [pattern_cell(i) for i in range(COLUMNS * ROWS)]
        last = render(atlas, *expected[-1])
        screen = box.wait_for("PATTERN.COM's screen",
                              lambda s: dosbox.tile_at(s.pixels, COLUMNS - 1, ROWS - 1) == last)
        box.save_capture(os.path.join(work, "pattern.png"))
        differing = 0
        for i, (character, attribute) in enumerate(expected):
            tile = dosbox.tile_at(screen.pixels, i % COLUMNS, i // COLUMNS)
            want = render(atlas, character, attribute)
            differing += sum(tile[p:p + 3] != want[p:p + 3] for p in range(0, len(tile), 3))
        if differing:
            raise DosBoxError("%d of %d pixels differ from the cells drawn with the atlas" %
                              (differing, dosbox.WIDTH * dosbox.HEIGHT))
        checked = 0
        for i, cell in enumerate(expected):
            if unambiguous(atlas, *cell):
                checked += 1
                read = (screen.characters[i], screen.attributes[i])
                if read != cell:
                    raise DosBoxError("cell %d reads as %s, written %s" % (i, read, cell))
        if checked < 1500:
            raise DosBoxError("only %d cells of the pattern could be told apart" % checked)
        return "0 of %d pixels differ; %d cells read back as written" % (dosbox.WIDTH * dosbox.HEIGHT, checked)
    finally:
        box.close()


def case_keys(display, atlas, work, tools):
    """Three keys typed on the window wait in the BIOS buffer with their
    scan codes and characters."""
    folder = os.path.join(work, "keys")
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(tools, folder)
    box = DosBox(display, atlas, work, folder, ["KEYBUF.COM 3"], name="keys")
    try:
        box.wait_for("the prompt running KEYBUF", lambda s: s.shows("C:\\>KEYBUF.COM 3"))
        box.type_text("abc")
        report = os.path.join(folder, "KEYBUF.TXT")
        dosbox.wait_until("KEYBUF.TXT", lambda: os.path.exists(report) and open(report).read().endswith("\n"), 10)
        lines = open(report).read().split()
        if lines != ["3", "1E61", "3062", "2E63"]:
            raise DosBoxError("KEYBUF.TXT holds %s, not the keys a, b, c" % lines)
        return "a b c reached the BIOS as 1E61 3062 2E63"
    finally:
        box.close()


def case_scan_codes(display, atlas, work, tools):
    """Key-down and key-up on the window reach the emulated keyboard
    controller as the PC's scan codes, one make and one break a tap
    (grey keys with their 0xE0), and a key held 1.5 s as DOSBox's own
    repeat: make codes again and again, then one break."""
    folder = os.path.join(work, "scan-codes")
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(tools, folder)
    box = DosBox(display, atlas, work, folder, ["KEYLOG.COM"], name="scan-codes")
    try:
        box.wait_for("the prompt running KEYLOG", lambda s: s.shows("C:\\>KEYLOG.COM"))
        for key in ["Right", "KP_Right", "KP_Enter", "Return"]:
            box.tap(key)
        box.hold("Right", 1.5)
        box.tap("Escape")
        report = os.path.join(folder, "KEYLOG.TXT")
        dosbox.wait_until("KEYLOG.TXT", lambda: os.path.exists(report) and open(report).read().endswith("\n"), 10)
        codes = open(report).read().split()
        taps = "E0 4D E0 CD 4D CD E0 1C E0 9C 1C 9C".split()
        if codes[:len(taps)] != taps or codes[-4:] != "E0 CD 01 81".split():
            raise DosBoxError("KEYLOG.TXT holds %s" % " ".join(codes))
        held = codes[len(taps):-4]
        repeats = len(held) // 2
        if held != ["E0", "4D"] * repeats or not 10 <= repeats <= 80:
            raise DosBoxError("Right held 1.5 s gave %s" % " ".join(held))
        return "taps as %s; Right held 1.5 s as %d make codes and one break" % (" ".join(taps), repeats)
    finally:
        box.close()


CASES = [
    ("the screen reader on a known screen", case_pattern),
    ("keys typed on the window reach the BIOS", case_keys),
    ("key-down and key-up give the PC's scan codes", case_scan_codes),
]


def main():
    # Ended from outside (a CI timeout): the cases' clean-up still runs,
    # so no DOSBox or Xvfb is left behind.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    parser = argparse.ArgumentParser()
    parser.add_argument("--tools", required=True, help="the folder with the assembled tools")
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    display = dosbox.Display(args.work)
    passed = failed = 0
    try:
        started = time.monotonic()
        atlas, _ = dosbox.load_atlas(display, args.work, args.tools)
        print("dos tools: the atlas in %.1f s" % (time.monotonic() - started), flush=True)
        for name, case in CASES:
            started = time.monotonic()
            try:
                result = case(display, atlas, args.work, args.tools)
                passed += 1
                print("dos tools: %s: passed (%.1f s): %s" % (name, time.monotonic() - started, result), flush=True)
            except DosBoxError as error:
                failed += 1
                print("dos tools: %s: FAILED: %s" % (name, error), flush=True)
    except DosBoxError as error:
        print("dos tools: %s" % error, flush=True)
        failed += 1
    finally:
        display.close()
    print("dos tools: %d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
