"""DOSBox on a private Xvfb display, driven as a player drives it: real
key-down and key-up events from xdotool on its window (DOSBox turns them
into scan codes at its emulated keyboard controller), and its window read
back as text cells.

- `Display` is the Xvfb server (with -noreset, so that DOSBox may start on
  it many times).
- `Atlas` holds what a cell can look like: the 8 x 16 glyph of each of the
  256 characters and the 16 colours, both taken from DOSBox's own window
  while ATLAS.COM (atlas.asm) paints every character and colour.
- `Screen` is one capture decoded into 80 x 25 characters and attributes.
- `DosBox` is one run: a generated dosbox.conf that mounts a folder as C:
  and runs the given lines, its window, its keys and its captures.

Only the standard library is used; the capture is ImageMagick's `import`
writing raw RGB.
"""

import os
import select
import subprocess
import time

COLUMNS, ROWS = 80, 25
GLYPH_WIDTH, GLYPH_HEIGHT = 8, 16
WIDTH, HEIGHT = COLUMNS * GLYPH_WIDTH, ROWS * GLYPH_HEIGHT
UNKNOWN = -1  # a cell that matches no glyph (the prompt's blinking cursor)


class DosBoxError(Exception):
    pass


def wait_until(what, condition, timeout, interval=0.02):
    """Polls `condition()` until it gives something true or `timeout`
    seconds pass; its last result, or DosBoxError."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise DosBoxError("%s: not within %g s" % (what, timeout))
        time.sleep(interval)


def end_process(process, log):
    """Stops `process` (a terminate, then a kill after 5 s) and closes its log."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    log.close()


class Display:
    """A private Xvfb display. Xvfb picks a free number itself (-displayfd)
    and says which: two runs starting at once never share one."""

    def __init__(self, work):
        self.log = open(os.path.join(work, "xvfb.log"), "wb")
        reader, writer = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(writer), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"],
            stdout=self.log, stderr=self.log, pass_fds=(writer,))
        os.close(writer)
        number = b""
        deadline = time.monotonic() + 10
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([reader], [], [], 0.1)
            if ready:
                chunk = os.read(reader, 16)
                if not chunk:
                    break
                number += chunk
        os.close(reader)
        if not number.strip().isdigit():
            self.close()
            raise DosBoxError("Xvfb did not start; see %s" % self.log.name)
        self.name = ":" + number.strip().decode()
        self.environment = dict(os.environ, DISPLAY=self.name)

    def run(self, *command):
        result = subprocess.run(command, env=self.environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if result.returncode != 0:
            raise DosBoxError("%s: %s" % (" ".join(command), result.stderr.decode(errors="replace").strip()))
        return result.stdout

    def close(self):
        end_process(self.process, self.log)


def tile_at(pixels, column, row):
    """The 8 x 16 RGB pixels of one cell, as bytes."""
    start = (row * GLYPH_HEIGHT * WIDTH + column * GLYPH_WIDTH) * 3
    return b"".join(pixels[start + line * WIDTH * 3:start + line * WIDTH * 3 + GLYPH_WIDTH * 3]
                    for line in range(GLYPH_HEIGHT))


def tile_colours(tile):
    return [tile[i:i + 3] for i in range(0, len(tile), 3)]


def mask_of(colours, colour):
    """The glyph mask of a tile: one bit a pixel, set where it is `colour`."""
    mask = 0
    for pixel in colours:
        mask = (mask << 1) | (pixel == colour)
    return mask


FULL = (1 << GLYPH_WIDTH * GLYPH_HEIGHT) - 1


class Atlas:
    """The glyphs and colours of DOSBox's text mode, from a capture of
    ATLAS.COM's screen: character c at cell c in white (15) on black (0);
    from cell 320 the sixteen colours as full blocks (0xDB on colour n),
    then the eight backgrounds as blanks (0x20 on colour n)."""

    def __init__(self, pixels):
        self.palette = {}
        for n in range(16):
            colour = tile_colours(tile_at(pixels, n, 4))[0]
            if colour in self.palette:
                raise DosBoxError("colours %d and %d look alike: not an atlas screen" % (self.palette[colour], n))
            self.palette[colour] = n
        for n in range(8):
            colour = tile_colours(tile_at(pixels, 16 + n, 4))[0]
            if self.palette.get(colour) != n:
                raise DosBoxError("background %d is not foreground %d's colour" % (n, n))
        white = self.colour(15)
        self.glyphs = {}  # mask -> character; the first of equal glyphs, the blank as 0x20
        self.masks = []
        for character in range(256):
            colours = tile_colours(tile_at(pixels, character % COLUMNS, character // COLUMNS))
            if any(self.palette.get(c) not in (0, 15) for c in colours):
                raise DosBoxError("character %#04x is not white on black: not an atlas screen" % character)
            mask = mask_of(colours, white)
            self.masks.append(mask)
            if mask not in self.glyphs or character == 0x20:
                self.glyphs[mask] = character
        if self.glyphs.get(0) != 0x20 or self.masks[0xDB] != FULL:
            raise DosBoxError("no blank or no full block among the glyphs: not an atlas screen")
        self.cells = {}  # tile bytes -> (character, attribute): screens repeat their tiles

    def colour(self, index):
        return next(c for c, n in self.palette.items() if n == index)

    def decode(self, tile):
        """A tile's character and attribute; UNKNOWN for both where no
        glyph in two palette colours matches. A tile in one colour is a
        blank on that colour. Where a glyph and its inverse both match (the
        half blocks), the one with a background of 0 to 7 is taken."""
        known = self.cells.get(tile)
        if known is not None:
            return known
        colours = tile_colours(tile)
        present = []
        for c in colours:
            if c not in present:
                present.append(c)
        indexes = [self.palette.get(c) for c in present]
        cell = (UNKNOWN, UNKNOWN)
        if None in indexes or len(present) > 2:
            pass
        elif len(present) == 1:
            cell = (0x20, indexes[0] << 4 | indexes[0]) if indexes[0] < 8 else (0xDB, indexes[0])
        else:
            mask = mask_of(colours, present[0])
            for glyph, foreground, background in ((mask, indexes[0], indexes[1]),
                                                  (FULL ^ mask, indexes[1], indexes[0])):
                if glyph in self.glyphs and background < 8:
                    cell = (self.glyphs[glyph], background << 4 | foreground)
                    break
        self.cells[tile] = cell
        return cell


class Screen:
    """One capture of the DOSBox window as 80 x 25 cells."""

    def __init__(self, pixels, atlas):
        if len(pixels) != WIDTH * HEIGHT * 3:
            raise DosBoxError("a capture of %d bytes, not %d x %d RGB" % (len(pixels), WIDTH, HEIGHT))
        self.pixels = pixels
        self.characters = []
        self.attributes = []
        for row in range(ROWS):
            for column in range(COLUMNS):
                character, attribute = atlas.decode(tile_at(pixels, column, row))
                self.characters.append(character)
                self.attributes.append(attribute)

    def character(self, column, row):
        return self.characters[row * COLUMNS + column]

    def attribute(self, column, row):
        return self.attributes[row * COLUMNS + column]

    def line(self, row):
        """Row `row` (0-based) as text, code page 437; an unknown cell as
        U+FFFD."""
        return "".join("\ufffd" if c == UNKNOWN else bytes([c]).decode("cp437")
                       for c in self.characters[row * COLUMNS:(row + 1) * COLUMNS])

    def text(self):
        return "\n".join(self.line(row) for row in range(ROWS))

    def shows(self, text):
        return any(text in self.line(row) for row in range(ROWS))

    def row_of(self, text):
        return next((row for row in range(ROWS) if text in self.line(row)), -1)

    def unknown(self):
        return self.characters.count(UNKNOWN)

    def highlighted(self):
        """The text of the highlighted list row (a cyan background inside
        the frame), or None."""
        for row in range(1, ROWS - 1):
            if self.attribute(1, row) != UNKNOWN and self.attribute(1, row) & 0x70 == 0x30:
                return self.line(row)[1:COLUMNS - 1].rstrip()
        return None


def write_conf(path, mount, lines, cycles="auto"):
    """A dosbox.conf of its own (no user configuration is read): the text
    window unscaled, 640 x 400, no sound; `mount` as C:, then `lines`."""
    with open(path, "w") as conf:
        conf.write("[sdl]\noutput=surface\nfullscreen=false\nautolock=false\n"
                   "[render]\nscaler=none\nframeskip=0\naspect=false\n"
                   "[cpu]\ncycles=%s\n"
                   "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[midi]\nmpu401=none\nmididevice=none\n"
                   "[autoexec]\nmount c \"%s\"\nc:\n" % (cycles, mount))
        for line in lines:
            conf.write(line + "\n")


class DosBox:
    """One run of DOSBox: C: is `folder`, the autoexec runs `lines`."""

    def __init__(self, display, atlas, work, folder, lines, name="dosbox", cycles="auto", user=None):
        """`user`: a user id to run DOSBox as (root may write any file, so
        a read-only file is read-only to DOSBox only when it runs as
        someone else); `work`, which gets the conf, must then be theirs."""
        self.display = display
        self.atlas = atlas
        self.conf = os.path.join(work, name + ".conf")
        write_conf(self.conf, folder, lines, cycles)
        home = os.path.join(work, "home")
        os.makedirs(home, exist_ok=True)
        self.log = open(os.path.join(work, name + ".log"), "wb")
        environment = dict(display.environment, HOME=home, SDL_AUDIODRIVER="dummy")
        command = ["dosbox", "-conf", self.conf]
        if user is not None:
            os.chown(home, user, user)
            command = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups"] + command
        self.process = subprocess.Popen(command, env=environment,
                                        stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        try:
            self.window = wait_until("the DOSBox window", self._find_window, 20, 0.02)
            # X gives the focus only to a window that is shown.
            wait_until("the DOSBox window's focus", self._focus, 10, 0.05)
        except DosBoxError:
            self.close()
            raise

    def _find_window(self):
        if self.process.poll() is not None:
            raise DosBoxError("DOSBox ended with status %s; see %s" % (self.process.returncode, self.log.name))
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)],
                                env=self.display.environment, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        found = result.stdout.split()
        return found[-1].decode() if found else None

    def _focus(self):
        return subprocess.run(["xdotool", "windowfocus", "--sync", self.window], env=self.display.environment,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0

    # ---- The screen.

    def pixels(self):
        return self.display.run("import", "-window", self.window, "-depth", "8", "rgb:-")

    def screen(self):
        return Screen(self.pixels(), self.atlas)

    def wait_for(self, what, condition, timeout=20):
        """Captures until `condition(screen)` holds; the screen, or
        DosBoxError with the last screen."""
        deadline = time.monotonic() + timeout
        while True:
            self.check_running()
            screen = self.screen()
            if condition(screen):
                return screen
            if time.monotonic() > deadline:
                raise DosBoxError("%s: not shown within %g s; the screen:\n%s" % (what, timeout, screen.text()))
            time.sleep(0.03)

    def save_capture(self, path):
        self.display.run("import", "-window", self.window, path)

    # ---- The keyboard: X key names ("Right", "KP_6", "Escape", ...).

    def down(self, key):
        self.display.run("xdotool", "keydown", key)

    def up(self, key):
        self.display.run("xdotool", "keyup", key)

    def tap(self, key, held=0.05, after=0.05):
        self.down(key)
        time.sleep(held)
        self.up(key)
        time.sleep(after)

    def burst(self, keys):
        """Taps of `keys` with no pause at all: their events reach DOSBox
        at once."""
        self.display.run("xdotool", "key", "--delay", "0", *keys)

    def hold(self, key, seconds):
        self.tap(key, held=seconds)

    def type_text(self, text):
        names = {" ": "space", "\n": "Return", ".": "period", "\\": "backslash", ":": "colon"}
        for character in text:
            self.tap(names.get(character, character))

    # ---- The process.

    def running(self):
        return self.process.poll() is None

    def check_running(self):
        if not self.running():
            raise DosBoxError("DOSBox ended with status %s; see %s" % (self.process.returncode, self.log.name))

    def cpu_ticks(self):
        """User and system time DOSBox has used so far, in clock ticks."""
        with open("/proc/%d/stat" % self.process.pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])

    def close(self):
        end_process(self.process, self.log)


def load_atlas(display, work, folder):
    """The atlas, from a run of ATLAS.COM (in `folder`) in DOSBox; the
    program ends on a key."""
    box = DosBox(display, None, work, folder, ["ATLAS.COM"], name="atlas")
    try:
        def painted():
            pixels = box.pixels()
            try:
                return Atlas(pixels), pixels
            except DosBoxError:
                return None
        atlas, pixels = wait_until("ATLAS.COM's screen", painted, 20, 0.05)
        box.save_capture(os.path.join(work, "atlas.png"))
        return atlas, pixels
    finally:
        box.close()

