"""The DOS build measured in DOSBox 0.74 on an Xvfb display (the DOS
test's driver, tests/dos/dosbox.py):

- idle: DOSBox's host CPU time over a few seconds while the editor waits
  for a key on its save list, against the same DOSBox sitting at its own
  prompt, in the same run; goal: no more.
- scan: QVNBENCH.EXE, in DOSBox with cycles=max, times the editor's scan
  of an 8 MiB and a 64 MiB save against reading the same file in the same
  blocks with a search for a byte it does not hold, in the same run;
  goal: at most 2x.

  dosbox_bench.py --tools DIR --exe QVN_EDIT.EXE [--bench-exe QVNBENCH.EXE]
                  --savegen PATH --work DIR
Prints a table; the exit status is 1 when a goal is missed.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "dos"))
import dosbox  # noqa: E402
from dosbox import DosBox  # noqa: E402

IDLE_SECONDS = 4
ROUNDS = 3


def cpu_share(box, seconds):
    """DOSBox's user and system time over `seconds` of wall clock, as a
    share of one processor."""
    ticks, started = box.cpu_ticks(), time.monotonic()
    time.sleep(seconds)
    used, elapsed = box.cpu_ticks() - ticks, time.monotonic() - started
    return used / os.sysconf("SC_CLK_TCK") / elapsed


def median(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2]


def spread(values, unit=""):
    return "%s%s [%s%s .. %s%s]" % (fmt(median(values)), unit, fmt(min(values)), unit, fmt(max(values)), unit)


def fmt(value):
    return ("%.1f" % value) if value < 100 else ("%.0f" % value)


def idle(display, atlas, work, tools, exe, savegen, cycles):
    """The CPU share of DOSBox at its prompt and with the editor waiting
    on its save list, ROUNDS rounds each, alternated."""
    folder = os.path.join(work, "idle")
    shutil.rmtree(folder, ignore_errors=True)
    saves = os.path.join(folder, "QORVANE", "CORE", "USER", "SAVE")
    os.makedirs(saves)
    shutil.copy(exe, os.path.join(folder, "QVN_EDIT.EXE"))
    with open(os.path.join(folder, "QVN_EDIT.CFG"), "w") as config:
        config.write("C:\\QORVANE")
    subprocess.run([savegen, "--characters", "3", "--seed", "5", os.path.join(saves, "SLOT1.SAV")], check=True,
                   stdout=subprocess.DEVNULL)
    prompt, editor = [], []
    for _ in range(ROUNDS):
        box = DosBox(display, atlas, work, folder, [], name="idle-prompt", cycles=cycles)
        try:
            box.wait_for("the prompt", lambda s: s.line(dosbox.ROWS - 1).startswith("C:\\>") or s.shows("C:\\>"))
            time.sleep(1)
            prompt.append(100 * cpu_share(box, IDLE_SECONDS))
        finally:
            box.close()
        box = DosBox(display, atlas, work, folder, ["QVN_EDIT.EXE"], name="idle-editor", cycles=cycles)
        try:
            box.wait_for("the save list", lambda s: s.highlighted() == "slot1.sav")
            time.sleep(1)
            editor.append(100 * cpu_share(box, IDLE_SECONDS))
        finally:
            box.close()
    return prompt, editor


TICK_MS = 1000 / 18.2065  # the BIOS tick: 1193182 / 65536 a second
SCAN_SAVES = [("S8.SAV", 8, 10), ("S64.SAV", 64, 3)]  # name, MiB, rounds


def absent_byte(path):
    """A byte value the file does not hold, for the reference's search."""
    seen = bytearray(256)
    with open(path, "rb") as save:
        while True:
            chunk = save.read(1 << 20)
            if not chunk:
                break
            for value in set(chunk):
                seen[value] = 1
    for value in range(255, -1, -1):
        if not seen[value]:
            return value
    raise dosbox.DosBoxError("%s holds every byte value" % path)


def scan(display, atlas, work, bench_exe, savegen, name, mebibytes, rounds):
    """One DOSBox run with cycles=max: QVNBENCH.EXE's scan and read of one
    save of `mebibytes` MiB, `rounds` each; (scan ms, read ms) a round,
    the characters found."""
    folder = os.path.join(work, "scan-%d" % mebibytes)
    saves = os.path.join(folder, "QORVANE", "CORE", "USER", "SAVE")
    save = os.path.join(saves, name)
    if not os.path.exists(save) or os.path.getsize(save) != mebibytes << 20:
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(saves)
        subprocess.run([savegen, "--characters", "40", "--custom-names", "--size", "%dM" % mebibytes, "--seed", "9",
                        save], check=True, stdout=subprocess.DEVNULL)
    shutil.copy(bench_exe, os.path.join(folder, "QVNBENCH.EXE"))
    with open(os.path.join(folder, "QVN_EDIT.CFG"), "w") as config:
        config.write("C:\\QORVANE")
    report = os.path.join(folder, "BENCH.TXT")
    if os.path.exists(report):
        os.remove(report)
    box = DosBox(display, atlas, work, folder, ["QVNBENCH.EXE %d %d > BENCH.TXT" % (absent_byte(save), rounds)],
                 name="scan-%d" % mebibytes, cycles="max")
    try:
        def done():
            box.check_running()
            return os.path.exists(report) and open(report).read().endswith("\n")
        dosbox.wait_until("BENCH.TXT", done, 600, 0.2)
    finally:
        box.close()
    fields = open(report).read().split()
    if len(fields) != 6 or fields[0] != name.lower() or int(fields[1]) != mebibytes << 20:
        raise dosbox.DosBoxError("BENCH.TXT holds %s" % fields)
    count, done_rounds, scan_ticks, read_ticks = (int(f) for f in fields[2:])
    return scan_ticks * TICK_MS / done_rounds, read_ticks * TICK_MS / done_rounds, count


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tools", required=True, help="the folder with ATLAS.COM")
    parser.add_argument("--exe", required=True)
    parser.add_argument("--bench-exe")
    parser.add_argument("--savegen", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    display = dosbox.Display(work)
    rows, missed = [], 0
    try:
        atlas, _ = dosbox.load_atlas(display, work, args.tools)
        for cycles in ["auto", "max"]:
            prompt, editor = idle(display, atlas, work, args.tools, args.exe, args.savegen, cycles)
            ok = median(editor) <= median(prompt)
            missed += not ok
            rows.append(("idle, cycles=%s: editor waiting (CPU %%)" % cycles, spread(editor),
                         "DOSBox at its prompt: " + spread(prompt), "%.2f" % (median(editor) / max(median(prompt), 0.1)),
                         "<= prompt", "yes" if ok else "NO"))
        if args.bench_exe:
            for name, mebibytes, rounds in SCAN_SAVES:
                scan_ms, read_ms, count = scan(display, atlas, work, args.bench_exe, args.savegen, name, mebibytes,
                                               rounds)
                ratio = scan_ms / read_ms
                missed += ratio > 2
                rows.append(("scan of %d MiB, %d characters (ms)" % (mebibytes, count), "%.0f (%d rounds)" % (
                    scan_ms, rounds), "read + memchr, same blocks: %.0f" % read_ms, "%.2f" % ratio, "<= 2", "yes"
                    if ratio <= 2 else "NO"))
    finally:
        display.close()
    print("%-44s %-22s %-40s %-6s %-10s %s" % ("figure", "median [min .. max]", "reference", "ratio", "goal", "met"))
    for row in rows:
        print("%-44s %-22s %-40s %-6s %-10s %s" % row)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
