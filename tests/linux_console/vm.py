"""The emulated PC of the Linux console test: QEMU (TCG) booting a Debian
kernel and the test's initramfs, driven through two channels.

- The serial line carries a line-at-a-time shell (the initramfs's /init):
  `run` sends one line and reads its output up to the "@@END <status>"
  marker.
- QEMU's machine protocol (QMP) carries the keyboard: `input-send-event`
  key down and key up events go into the emulated i8042 controller, so
  the guest kernel's keyboard driver gets them as from a PS/2 keyboard.

The screen is read from /dev/vcsa1, the console's own text memory: a
header of rows, columns and cursor, then a character and an attribute
byte per cell. Only the standard library is used.
"""

import base64
import json
import os
import select
import socket
import shutil
import subprocess
import tempfile
import time


class GuestError(Exception):
    pass


class Screen:
    """tty1's cells as /dev/vcsa1 gives them."""

    def __init__(self, data):
        if len(data) < 4:
            raise GuestError("short read of /dev/vcsa1: %d bytes" % len(data))
        self.rows, self.columns, self.cursor_column, self.cursor_row = data[0], data[1], data[2], data[3]
        cells = data[4:]
        if len(cells) != self.rows * self.columns * 2:
            raise GuestError("/dev/vcsa1 holds %d bytes for %d x %d cells" % (len(cells), self.columns, self.rows))
        self.characters = cells[0::2]
        self.attributes = cells[1::2]

    def line(self, row):
        """Row `row` (0-based) as text, code page 437 as the VGA font shows it."""
        start = row * self.columns
        return self.characters[start:start + self.columns].decode("cp437")

    def text(self):
        return "\n".join(self.line(row) for row in range(self.rows))

    def shows(self, text):
        return any(text in self.line(row) for row in range(self.rows))

    def attribute(self, column, row):
        return self.attributes[row * self.columns + column]

    def highlighted(self):
        """The text of the highlighted list row (a cyan background inside
        the frame), or None."""
        for row in range(1, self.rows - 1):
            if self.attribute(1, row) & 0x70 == 0x30:
                return self.line(row)[1:self.columns - 1].rstrip()
        return None

    def row_of(self, text):
        for row in range(self.rows):
            if text in self.line(row):
                return row
        return -1


class Guest:
    def __init__(self, kernel, initrd, work, memory_mib=256):
        self.work = work
        # A short path: a socket's path may not be longer than 107 bytes.
        self.socket_folder = tempfile.mkdtemp(prefix="qvn-vm-")
        self.qmp_path = os.path.join(self.socket_folder, "qmp")
        self.serial_log = open(os.path.join(work, "serial.log"), "wb")
        self.qemu_log = open(os.path.join(work, "qemu.log"), "wb")
        command = [
            "qemu-system-x86_64",
            "-machine", "pc", "-accel", "tcg", "-smp", "1", "-m", str(memory_mib),
            "-vga", "std", "-display", "none", "-monitor", "none",
            "-serial", "stdio",
            "-qmp", "unix:%s,server=on,wait=off" % self.qmp_path,
            "-kernel", kernel, "-initrd", initrd,
            "-append", "console=ttyS0 quiet loglevel=1 panic=-1 rdinit=/init",
            "-no-reboot",
        ]
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self.qemu_log, bufsize=0)
        self.pending = b""
        self.qmp_socket = None
        self.qmp_pending = b""

    # ---- The serial line.

    def _read_line(self, deadline):
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0:
                raise GuestError("the guest sent no line in time; last bytes: %r" % self.pending[-200:])
            ready, _, _ = select.select([self.process.stdout], [], [], left)
            if not ready:
                continue
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                raise GuestError("QEMU ended (status %s); see qemu.log and serial.log" % self.process.poll())
            self.serial_log.write(chunk)
            self.serial_log.flush()
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.rstrip(b"\r")

    def wait_ready(self, timeout=120):
        deadline = time.monotonic() + timeout
        while self._read_line(deadline) != b"@@READY":
            pass
        self._connect_qmp(deadline)

    def run(self, command, timeout=30, check=True):
        """Runs one shell line in the guest: its output (bytes), or raises
        when `check` is set and its status is not 0."""
        if "\n" in command:
            raise GuestError("one line at a time")
        self.process.stdin.write(command.encode() + b"\n")
        deadline = time.monotonic() + timeout
        output = []
        while True:
            line = self._read_line(deadline)
            if line.startswith(b"@@END "):
                status = int(line[6:])
                break
            output.append(line)
        text = b"\n".join(output)
        if check and status != 0:
            raise GuestError("%r ended with status %d: %s" % (command, status, text.decode(errors="replace")))
        self.last_status = status
        return text

    def text(self, command, timeout=30):
        return self.run(command, timeout).decode(errors="replace").strip()

    # ---- The machine protocol.

    def _connect_qmp(self, deadline):
        while True:
            try:
                self.qmp_socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.qmp_socket.connect(self.qmp_path)
                break
            except OSError:
                self.qmp_socket.close()
                if time.monotonic() > deadline:
                    raise GuestError("no QMP socket")
                time.sleep(0.1)
        self._qmp_reply()  # the greeting
        self.qmp("qmp_capabilities")

    def _qmp_reply(self):
        while True:
            while b"\n" not in self.qmp_pending:
                chunk = self.qmp_socket.recv(65536)
                if not chunk:
                    raise GuestError("QMP closed")
                self.qmp_pending += chunk
            line, self.qmp_pending = self.qmp_pending.split(b"\n", 1)
            message = json.loads(line)
            if "event" not in message:
                return message

    def qmp(self, command, arguments=None):
        request = {"execute": command}
        if arguments is not None:
            request["arguments"] = arguments
        self.qmp_socket.sendall(json.dumps(request).encode() + b"\n")
        reply = self._qmp_reply()
        if "error" in reply:
            raise GuestError("QMP %s: %s" % (command, reply["error"]))
        return reply.get("return")

    # ---- The keyboard: QEMU key codes ("right", "kp_6", "esc", ...).

    def keys(self, events):
        """Sends (key, down) pairs in one QMP command: the controller gets
        their bytes back to back."""
        self.qmp("input-send-event", {"events": [
            {"type": "key", "data": {"down": down, "key": {"type": "qcode", "data": key}}}
            for key, down in events]})

    def tap(self, key, held=0.05, after=0.05):
        self.keys([(key, True)])
        time.sleep(held)
        self.keys([(key, False)])
        time.sleep(after)

    def tap_with(self, modifier, key):
        """A tap of `key` while `modifier` ("shift", "alt", ...) is held."""
        self.keys([(modifier, True)])
        self.tap(key)
        self.keys([(modifier, False)])

    def hold(self, key, seconds):
        self.tap(key, held=seconds)

    def type_text(self, text):
        names = {" ": "spc", "\n": "ret", "-": "minus", "=": "equal", "/": "slash", ".": "dot"}
        for character in text:
            self.tap(names.get(character, character))

    # ---- The screen.

    def screen(self):
        data = base64.b64decode(self.run("base64 /dev/vcsa1"))
        return Screen(data)

    def wait_for(self, what, condition, timeout=20):
        """Reads the screen until `condition(screen)` holds; the screen, or
        GuestError with the last screen."""
        deadline = time.monotonic() + timeout
        while True:
            screen = self.screen()
            if condition(screen):
                return screen
            if time.monotonic() > deadline:
                raise GuestError("%s: not shown within %d s; the screen:\n%s" % (what, timeout, screen.text()))
            time.sleep(0.1)

    def close(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write(b"poweroff -f\n")
                self.process.wait(timeout=10)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        if self.qmp_socket is not None:
            self.qmp_socket.close()
        self.serial_log.close()
        self.qemu_log.close()
        shutil.rmtree(self.socket_folder, ignore_errors=True)
