#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""What a blind user hears: Metrilo driven by keys with the desktop's screen reader, Orca,
running, judged by what Orca itself says it spoke.

  orca_check.py PROGRAM LOG

Run inside dbus-run-session (a session bus of its own). Orca runs on a private X display with
its debug output as the evidence: every utterance is a "SPEECH OUTPUT: '...'" line of that
output (no sound device is needed; with no speech server Orca still writes what it would have
said). The whole output is kept in LOG. Each row of the table below is a few keys typed as a
user types them and the words Orca must say after them, in order, and what it must not say.
Ends with 77 (skipped) and the reason when Orca, Xvfb, xdotool or the accessibility bus are
not there.
"""
import ctypes
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time

SKIPPED = 77
# Seconds to wait for words that must come; a slow machine waits, it never fails for it.
TIMEOUT = 30.0
# Seconds to wait after a row for what Orca may still say of it, before the next row starts.
SETTLE = 1.5
failures = []


def skip(reason):
    print(f"SKIP: {reason}")
    sys.exit(SKIPPED)


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)
    return condition


class Row:
    """Keys typed in one go, and what Orca says after them.

    keys: xdotool key names, typed 300 ms apart;
    said: patterns (regular expressions) that must be spoken in this order;
    count: (pattern, n): the pattern must be spoken at least n times;
    unsaid: patterns that must not be spoken;
    window: the title of the window that gets the focus before the keys (no window manager
    hands it over on this display), or None to leave the focus where it is;
    first: keys typed before that (closing the window that had the focus).
    """

    def __init__(self, name, keys, said=(), count=None, unsaid=(), window=None, first=()):
        self.name, self.keys, self.said, self.count = name, keys, said, count
        self.unsaid, self.window, self.first = unsaid, window, first


MAIN = "^Metrilo calculator$"
TOOLS = "^Tempo tools$"
SETTINGS = "^Metronome settings$"
READING = r"\d+\.\d BPM"

ROWS = [
    Row("the window says its name when it first has the focus", [],
        said=[r"Metrilo calculator frame"], window=MAIN),
    Row("each Ctrl+T tap speaks the tempo", ["ctrl+t", "ctrl+t", "ctrl+t", "ctrl+t"],
        said=[r"Beat counter", READING], count=(READING, 4)),
    Row("F2, a tempo and Enter confirm the new tempo, the focus back on the counter",
        ["F2", "1", "2", "0", "Return"], said=[r"Beat counter", r"120\.0 BPM"],
        unsaid=[r"push button"]),
    Row("Ctrl+M on, from the counter", ["ctrl+m"], said=[r"Metronome on"]),
    Row("Ctrl+M off, with the focus on the metronome's button", ["ctrl+m"],
        said=[r"Metronome off"]),
    Row("Ctrl+M on and off, from the next control", ["Tab", "ctrl+m", "ctrl+m"],
        said=[r"Metronome on", r"Metronome off"]),
    Row("Ctrl+L: Link on, with its peers", ["ctrl+l"], said=[r"Link: (no peers|\d+ peers?)"]),
    Row("Ctrl+L again: Link off", ["ctrl+l"], said=[r"Link off"]),
    Row("Metronome settings says its title, opening on its presets", ["ctrl+shift+m"],
        said=[r"Metronome settings", r"^Preset"]),
    # Its first letter picks the first preset of that name. Typed slower than the keyboard
    # search's interval (a loaded machine), a whole name's space would open the list instead.
    # The list voices the preset's name; the sentence that follows it ("7/8 grouped 2+2+3,
    # count-in 1 measure") comes after the burst of the controls the preset sets, and a reader
    # still busy with that burst on a loaded machine may drop it.
    Row("a preset is picked by its name: 7/8 grouped 2+2+3", ["7"],
        said=[r"7/8 \(2\+2\+3\)"], unsaid=[r"^Custom"], window=SETTINGS),
    Row("the tempo's unit is said where the tempo is set", ["alt+i"],
        said=[r"Tempo, quarter notes per minute", r"eighths per minute"]),
    Row("Alt+L and Right: the second pulse says its level", ["alt+l", "Right"],
        said=[r"Pulse 1: accent", r"Pulse 2: soft"]),
    Row("X on a pulse: mute is spoken", ["x"], said=[r"notification Pulse 2: mute"]),
    Row("A on a pulse: accent is spoken", ["a"], said=[r"notification Pulse 2: accent"]),
    Row("N on a pulse: normal is spoken", ["n"], said=[r"notification Pulse 2: normal"]),
    Row("S on a pulse: soft is spoken", ["s"], said=[r"notification Pulse 2: soft"]),
    Row("Tempo tools says its title, opening on its first control", ["ctrl+d"],
        said=[r"Tempo tools", r"^Follow"], window=MAIN, first=["Escape"]),
    # One key a row: Orca drops what a focus it has already left would have said, so keys typed
    # faster than a loaded machine speaks would skip a control.
    Row("Tempo tools: Tab goes from Follow to Show, the left one", ["Tab"], said=[r"^Show"],
        window=TOOLS),
    Row("Tempo tools: Tab goes on from Show to Rate, right of it", ["Tab"], said=[r"^Rate"]),
    Row("Tempo tools: Tab goes on from Rate to All kinds", ["Tab"], said=[r"^All kinds"]),
    Row("a delay-table row is read with its note value", ["Tab", "Down"],
        said=[r"Delay times", r"1/2 straight: [\d.]+ ms"]),
    Row("the next delay-table row is read with its note value", ["Down"],
        said=[r"1/4 straight: [\d.]+ ms"]),
]


class OrcaLog:
    """Orca's debug output, read as it is written through a terminal (so that Orca writes it
    line by line), kept whole in a file and split into what it spoke."""

    # The utterance, then Orca's voice settings: "SPEECH OUTPUT: 'Stop push button.'{...}".
    SPEECH = re.compile(r"SPEECH OUTPUT: '(.*?)' ?(?:[{\[]|voice=|$)")

    def __init__(self, path):
        self.file = open(path, "w", encoding="utf-8", errors="replace")
        self.spoken = []
        self.lock = threading.Lock()
        self.master, self.slave = pty.openpty()
        attributes = termios.tcgetattr(self.slave)
        attributes[1] &= ~termios.OPOST  # no "\r" added to each line
        termios.tcsetattr(self.slave, termios.TCSANOW, attributes)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        pending = b""
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                break
            if not chunk:
                break
            pending += chunk
            *lines, pending = pending.split(b"\n")
            for raw in lines:
                line = raw.decode("utf-8", "replace")
                self.file.write(line + "\n")
                found = self.SPEECH.search(line)
                if found:
                    with self.lock:
                        self.spoken.append(found.group(1))
        self.file.flush()

    def mark(self):
        with self.lock:
            return len(self.spoken)

    def since(self, mark):
        with self.lock:
            return list(self.spoken[mark:])

    def wait_for(self, mark, predicate, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate(self.since(mark)):
                return True
            time.sleep(0.1)
        return predicate(self.since(mark))

    def close(self):
        os.close(self.slave)
        self.thread.join(timeout=5)
        self.file.close()


def in_order(patterns, spoken):
    """Whether the patterns are each found in the utterances, one after the other."""
    at = 0
    for pattern in patterns:
        while at < len(spoken) and not re.search(pattern, spoken[at]):
            at += 1
        if at == len(spoken):
            return False
        at += 1
    return True


def counted(count, spoken):
    if not count:
        return True
    pattern, n = count
    return sum(1 for text in spoken if re.search(pattern, text)) >= n


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid and fields[0] != "Z":
                found.append(int(entry))
        except (OSError, IndexError, ValueError):
            continue
    return found


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, log_path = sys.argv[1], sys.argv[2]
    for tool in ("Xvfb", "xdotool", "orca"):
        if not shutil.which(tool):
            skip(f"{tool} is missing; scripts/deps.sh installs it")
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        skip("no session bus: run inside dbus-run-session")

    # Whatever Orca or the program leave behind is handed to this process and ended with it.
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_CHILD_SUBREAPER = 36
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    display = xvfb.stdout.readline().decode().strip()
    if not display:
        xvfb.kill()
        skip("Xvfb did not start")
    home = tempfile.mkdtemp(prefix="metrilo-orca-")
    env = dict(os.environ, DISPLAY=":" + display, HOME=home,
               XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_RUNTIME_DIR=home,
               QT_QPA_PLATFORM="xcb", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
    orca = app = None
    log = OrcaLog(log_path)
    try:
        # The accessibility bus starts as it does on a desktop when a screen reader is on.
        started = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
             "/org/a11y/bus", "--method", "org.freedesktop.DBus.Properties.Set",
             "org.a11y.Status", "ScreenReaderEnabled", "<true>"],
            env=env, capture_output=True, text=True, timeout=60)
        if started.returncode != 0:
            skip(f"the accessibility bus cannot start: {started.stderr.strip()}")
        mark = log.mark()
        # Orca writes to the terminal it is given as its standard output, line by line.
        orca = subprocess.Popen(["orca", "--replace", "-u", os.path.join(home, "orca"),
                                 "--debug-file", "/dev/stdout"], env=env, stdout=log.slave,
                                stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                                start_new_session=True)
        if not check(log.wait_for(mark, lambda s: in_order([r"Screen reader on"], s), 90),
                     "Orca starts and says so"):
            return 1
        app = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL)
        for row in ROWS:
            run_row(row, log, env)
        focus_window(env, MAIN)
        xdotool(env, "key", "--clearmodifiers", "alt+F4")
        try:
            app.wait(timeout=30)
        except subprocess.TimeoutExpired:
            check(False, "the program ends when its window is closed")
    finally:
        for process in (app, orca):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        for pid in children_of(os.getpid()):
            if pid != xvfb.pid:
                try:
                    os.kill(pid, signal.SIGKILL)
                    os.waitpid(pid, 0)
                except OSError:
                    pass
        xvfb.terminate()
        xvfb.wait()
        log.close()
        shutil.rmtree(home, ignore_errors=True)
    print(f"Orca's whole output: {log_path}")
    if failures:
        print(f"{len(failures)} row(s) failed", file=sys.stderr)
        return 1
    return 0


def xdotool(env, *arguments):
    return subprocess.run(["xdotool", *arguments], env=env, check=True, capture_output=True,
                          text=True, timeout=60).stdout


def focus_window(env, title):
    windows = xdotool(env, "search", "--sync", "--onlyvisible", "--name", title).split()
    if windows:
        xdotool(env, "windowfocus", "--sync", windows[-1])
    return bool(windows)


def run_row(row, log, env):
    time.sleep(SETTLE)
    if row.first:
        xdotool(env, "key", "--clearmodifiers", "--delay", "300", *row.first)
        time.sleep(SETTLE)
    mark = log.mark()
    if row.window and not focus_window(env, row.window):
        check(False, f"{row.name}: the window '{row.window}' is shown")
        return
    if row.keys:
        xdotool(env, "key", "--clearmodifiers", "--delay", "300", *row.keys)
    heard = log.wait_for(mark, lambda s: in_order(row.said, s) and counted(row.count, s))
    # What Orca still says of these keys belongs to this row.
    time.sleep(SETTLE)
    spoken = [text for text in log.since(mark) if not is_key_echo(text)]
    wrong = [p for p in row.unsaid if any(re.search(p, text) for text in spoken)]
    check(heard and not wrong, f"{row.name}: {row.keys} -> {spoken}"
          + (f" (missing, in order: {list(row.said)})" if not heard else "")
          + (f" (must not say: {wrong})" if wrong else ""))


def is_key_echo(text):
    """Orca's echo of a key typed ("left control ", "1 "): not what the program says."""
    return text.endswith(" ") and len(text) < 20


if __name__ == "__main__":
    sys.exit(main())
