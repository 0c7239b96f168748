#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Metrilo as a screen reader meets it: the window read through AT-SPI, the accessibility bus
of the desktop, and driven by keys on an X display, with every event the bus carries recorded.

  atspi_check.py PROGRAM

Run inside dbus-run-session (a session bus of its own). The accessibility bus is started the way
Orca starts it, by setting org.a11y.Status.ScreenReaderEnabled. Ends with 77 (skipped) and the
reason when Xvfb, xdotool, pyatspi or the accessibility bus are not there.

Checked:
- from the start, each of the three lists exposes its current entry as the selected item;
- Ctrl+T, Ctrl+Up and Ctrl+Shift+T put the focus on the beat counter and each new reading
  arrives as new text and a new value of the focused control;
- Ctrl+M: the button is named by the caption it shows ("Stop", then "Click") and is checked
  and pressed while the metronome runs, with the change events on the focused button;
- the menu's options that can be ticked are check boxes, ticked or not;
- F1 shows a help pop-up whose text is its name;
- Ctrl+Shift+M opens "Metronome settings" with the focus on its first control, the presets;
  every control in it is read with a name, its role and its value, the keys change the measure
  and a pulse's level and each change is heard, and Escape closes it;
- nothing the program started is left running once it has ended.
"""
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
TIMEOUT = 20.0  # seconds to wait for an event that must come; a slow machine waits, never fails
failures = []


def skip(reason):
    print(f"SKIP: {reason}")
    sys.exit(SKIPPED)


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)
    return condition


def children_of(pid):
    """The processes whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid and fields[0] != "Z":
                with open(f"/proc/{entry}/comm") as comm:
                    found.append((int(entry), comm.read().strip()))
        except (OSError, IndexError, ValueError):
            continue
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    program = sys.argv[1]
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            skip(f"{tool} is missing; scripts/deps.sh installs it")
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        skip("no session bus: run inside dbus-run-session")
    try:
        import gi
        gi.require_version("Gio", "2.0")
        gi.require_version("Atspi", "2.0")
        from gi.repository import Gio, GLib
        import pyatspi
    except (ImportError, ValueError) as error:
        skip(f"no AT-SPI client for Python ({error}); scripts/deps.sh installs python3-pyatspi")

    # What outlives the program is handed to this process, so it can be found afterwards.
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_CHILD_SUBREAPER = 36
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    display = xvfb.stdout.readline().decode().strip()
    if not display:
        xvfb.kill()
        skip("Xvfb did not start")
    display = ":" + display
    home = tempfile.mkdtemp(prefix="metrilo-atspi-")
    app = None
    try:
        try:
            bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
            bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                          "Set", GLib.Variant("(ssv)", ("org.a11y.Status", "ScreenReaderEnabled",
                                                        GLib.Variant("b", True))),
                          None, Gio.DBusCallFlags.NONE, 10000, None)
        except GLib.Error as error:
            skip(f"the accessibility bus cannot start: {error.message}")

        env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=home,
                   XDG_RUNTIME_DIR=home, QT_QPA_PLATFORM="xcb")
        env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
        app = subprocess.Popen([program], env=env)
        run_checks(pyatspi, GLib, app, env)
        helpers = [c for c in children_of(app.pid)]
        # Closed as a user closes it.
        xdotool(env, "key", "--clearmodifiers", "alt+F4")
        try:
            app.wait(timeout=30)
        except subprocess.TimeoutExpired:
            check(False, "the program ends when its window is closed")
            app.kill()
            app.wait()
        check(app.returncode == 0, f"the program ended with status 0 (was {app.returncode})")
        time.sleep(0.5)
        left = [c for c in children_of(os.getpid()) if c[0] != xvfb.pid]
        check(not left, f"nothing of the program is left running (left: {left}, "
                        f"its helpers were {helpers})")
        for pid, _ in left:
            os.kill(pid, signal.SIGKILL)
    finally:
        if app and app.poll() is None:
            app.kill()
            app.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    return 0


def xdotool(env, *arguments):
    subprocess.run(["xdotool", *arguments], env=env, check=True)


class Events:
    """Every event of the program on the bus, in order."""

    def __init__(self, pyatspi, GLib, pid):
        self.pyatspi = pyatspi
        self.GLib = GLib
        self.pid = pid
        self.seen = []
        pyatspi.Registry.registerEventListener(
            self.record, "object:property-change:accessible-name",
            "object:property-change:accessible-value", "object:state-changed",
            "object:text-changed", "object:selection-changed", "focus:")

    def record(self, event):
        try:
            if event.host_application and event.host_application.get_process_id() != self.pid:
                return
            source = event.source
            self.seen.append({"type": event.type, "role": source.getRoleName(),
                              "name": source.name, "detail1": event.detail1,
                              "data": event.any_data if isinstance(event.any_data, str) else None,
                              "source": source})
        except Exception:  # an object gone before it could be read
            pass

    def pump(self):
        context = self.GLib.MainContext.default()
        while context.iteration(False):
            pass

    def settle(self):
        """Takes in what is still on its way after the last awaited event."""
        deadline = time.monotonic() + 0.5
        while time.monotonic() < deadline:
            self.pump()
            time.sleep(0.02)

    def wait_for(self, what, predicate, start):
        """The first event from index start on that satisfies predicate, waiting for it."""
        deadline = time.monotonic() + TIMEOUT
        while True:
            self.pump()
            for event in self.seen[start:]:
                if predicate(event):
                    return event
            if time.monotonic() > deadline:
                check(False, f"heard: {what}")
                print("  events heard:", [(e["type"], e["role"], e["name"], e["detail1"],
                                           e["data"]) for e in self.seen[start:]])
                return None
            time.sleep(0.02)


def states(pyatspi, accessible):
    return {pyatspi.stateToString(s) for s in accessible.getState().getStates()}


def find(pyatspi, root, predicate):
    return pyatspi.findDescendant(root, predicate, True)


def run_checks(pyatspi, GLib, app, env):
    desktop = pyatspi.Registry.getDesktop(0)
    deadline = time.monotonic() + TIMEOUT
    application = None
    while application is None and time.monotonic() < deadline:
        for candidate in desktop:
            try:
                if candidate and candidate.get_process_id() == app.pid:
                    application = candidate
            except Exception:
                pass
        time.sleep(0.1)
    if not check(application is not None, "the program is on the accessibility bus"):
        return
    events = Events(pyatspi, GLib, app.pid)
    frame = None
    while frame is None and time.monotonic() < deadline:
        frame = find(pyatspi, application, lambda a: a.getRoleName() == "frame"
                     and a.name == "Metrilo calculator")
        time.sleep(0.1)
    if not check(frame is not None, "the window is a frame named 'Metrilo calculator'"):
        return

    # The lists, read before anything was done to them.
    for name, entry in (("Beats", "4/4"), ("Song beats", "4/4"), ("Note", "1/16")):
        combo = find(pyatspi, frame, lambda a, n=name: a.getRoleName() == "combo box"
                     and a.name == n)
        if not check(combo is not None, f"list '{name}' is a combo box"):
            continue
        items = find(pyatspi, combo, lambda a: a.getRoleName() == "list")
        selected = []
        if items is not None:
            selected = [item.name for item in items if "selected" in states(pyatspi, item)]
        check(selected == [entry], f"list '{name}' selects its entry '{entry}' from the start "
                                   f"(selected: {selected})")

    led = find(pyatspi, frame, lambda a: a.name == "Beat counter" and a.getRoleName() == "label")
    button = find(pyatspi, frame, lambda a: a.getRoleName() == "push button"
                  and a.name in ("Click", "Stop"))
    if not check(led is not None, "the beat counter is in the tree") or \
            not check(button is not None, "the metronome's button is named 'Click'"):
        return
    check("focusable" in states(pyatspi, led), "the beat counter can take the focus")
    check(button.name == "Click" and "checked" not in states(pyatspi, button),
          "the metronome's button reads 'Click', not checked, while stopped")

    windows = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                              "^Metrilo calculator$"], env=env, capture_output=True,
                             text=True).stdout.split()
    if not check(bool(windows), "the window is on the X display"):
        return
    xdotool(env, "windowfocus", "--sync", windows[0])

    def press(*keys):
        events.settle()
        start = len(events.seen)
        xdotool(env, "key", "--clearmodifiers", "--delay", "300", *keys)
        return start

    def reading_event(start, predicate=lambda text: True):
        return events.wait_for("a new reading of the beat counter", lambda e: e["type"]
                               == "object:text-changed:insert" and e["name"] == "Beat counter"
                               and e["data"] and predicate(e["data"]), start)

    def focus_on(start, role, name):
        return events.wait_for(f"the focus on {role} '{name}'", lambda e: e["type"]
                               == "object:state-changed:focused" and e["detail1"] == 1
                               and e["role"] == role and e["name"] == name, start)

    # Taps 300 ms apart, typed by one xdotool run so that a busy machine does not stretch
    # them: the first starts the count, and from the second on the display shows the tempo of
    # the taps so far (what it shows depends on how evenly this machine types).
    start = press("ctrl+t", "ctrl+t", "ctrl+t")
    check(focus_on(start, "label", "Beat counter") is not None,
          "Ctrl+T puts the focus on the beat counter")
    readings = []
    first = reading_event(start, lambda text: text != "0.0 BPM")
    if first:
        events.settle()
        readings = [e["data"] for e in events.seen[start:] if e["type"]
                    == "object:text-changed:insert" and e["name"] == "Beat counter"]
    if readings:
        events.settle()
        last = [e["data"] for e in events.seen if e["type"] == "object:text-changed:insert"
                and e["name"] == "Beat counter"][-1]
        text = led.queryText().getText(0, -1)
        check(text == last, f"Ctrl+T: each reading is heard as new text ({readings}), the last "
                            f"being the counter's text '{text}'")
        value = led.queryValue().currentValue
        check(f"{value:.1f} BPM" == text, f"the counter's value {value} is its reading")
        check(sum(e["type"] == "object:property-change:accessible-value"
                  and e["name"] == "Beat counter" for e in events.seen) >= len(readings),
              "each new reading also comes as a value change")
        check("focused" in states(pyatspi, led), "the counter has the focus as it changes")
        expected = f"{float(text.split()[0]) + 0.1:.1f} BPM"
        start = press("ctrl+Up")
        check(reading_event(start, lambda text: text == expected) is not None,
              f"Ctrl+Up: the reading '{expected}' is heard")

    start = press("ctrl+m")
    renamed = events.wait_for("the button renamed 'Stop'", lambda e: e["type"]
                              == "object:property-change:accessible-name"
                              and e["role"] == "push button" and e["name"] == "Stop", start)
    checked = events.wait_for("the button checked", lambda e: e["type"]
                              == "object:state-changed:checked" and e["role"] == "push button"
                              and e["detail1"] == 1, start)
    focus_on(start, "push button", "Stop")
    if renamed and checked:
        running = states(pyatspi, button)
        check(button.name == "Stop" and {"checked", "pressed", "focused"} <= running,
              f"Ctrl+M: the button reads 'Stop', checked and pressed, focused ({running})")
    start = press("ctrl+m")
    events.wait_for("the button renamed 'Click'", lambda e: e["type"]
                    == "object:property-change:accessible-name" and e["name"] == "Click", start)
    if events.wait_for("the button unchecked", lambda e: e["type"]
                       == "object:state-changed:checked" and e["role"] == "push button"
                       and e["detail1"] == 0, start):
        stopped = states(pyatspi, button)
        check(button.name == "Click" and not {"checked", "pressed"} & stopped,
              f"Ctrl+M again: the button reads 'Click', neither checked nor pressed ({stopped})")

    start = press("ctrl+shift+t")
    check(reading_event(start, lambda text: text == "0.0 BPM") is not None,
          "Ctrl+Shift+T: the reading '0.0 BPM' is heard")
    focus_on(start, "label", "Beat counter")

    # The menu, opened from the keyboard.
    start = press("shift+F10")
    shown = events.wait_for("the menu shown", lambda e: e["type"]
                            == "object:state-changed:showing" and e["detail1"] == 1
                            and e["role"] == "popup menu", start)
    if shown:
        menu = shown["source"]
        items = [(item.getRoleName(), item.name, states(pyatspi, item)) for item in menu]
        options = [i for i in items if i[0] == "check box"]
        check(("check box", "Click on LED flash") in [(r, n) for r, n, _ in options],
              f"the menu's option 'Click on LED flash' is a check box ({items})")
        check(len(options) >= 4 and all("checked" not in s for _, _, s in options),
              f"the options that can be ticked are check boxes, none ticked at first: {options}")
        commands = [(role, name) for role, name, _ in items if role != "check box"]
        check(all(role in ("menu item", "separator") for role, _ in commands),
              f"the commands are menu items: {commands}")
    start = press("Escape")
    time.sleep(0.3)

    # F1 on the counter: its help as a pop-up.
    start = press("F1")
    popup = events.wait_for("the help pop-up shown", lambda e: e["type"]
                            == "object:state-changed:showing" and e["detail1"] == 1
                            and e["role"] == "tool tip", start)
    if popup:
        check("Beat counter" in (popup["name"] or ""),
              f"F1: the pop-up's text is read: {popup['name'][:60]!r}...")
    press("Escape")
    time.sleep(0.3)

    # No window manager hands the focus back when the dialog closes: the test does.
    check_metronome_dialog(pyatspi, events, application, press, focus_on,
                           lambda: xdotool(env, "windowfocus", "--sync", windows[0]))


def control_value(pyatspi, control):
    """What a screen reader says a control is set to."""
    role = control.getRoleName()
    if role == "check box":
        return "checked" if "checked" in states(pyatspi, control) else "not checked"
    if role == "combo box":
        items = find(pyatspi, control, lambda a: a.getRoleName() == "list")
        entries = list(items or [])
        chosen = [item.name for item in entries if "selected" in states(pyatspi, item)]
        if not entries:
            return ""  # a list with nothing to choose, as the grouping of "As the song"
        return chosen[0] if len(chosen) == 1 else None
    if role in ("spin button", "slider"):
        try:
            return control.queryValue().currentValue
        except NotImplementedError:
            return None
    return ""  # a button says its name


def check_metronome_dialog(pyatspi, events, application, press, focus_on, refocus):
    start = press("ctrl+shift+m")
    focus_on(start, "combo box", "Preset")
    dialog = find(pyatspi, application, lambda a: a.getRoleName() == "dialog"
                  and a.name == "Metronome settings")
    if not check(dialog is not None, "Ctrl+Shift+M: a dialog named 'Metronome settings'"):
        return
    roles = ("check box", "combo box", "spin button", "slider", "push button")
    controls = pyatspi.findAllDescendants(dialog, lambda a: a.getRoleName() in roles)
    read = {}
    for control in controls:
        role, name = control.getRoleName(), control.name
        value = control_value(pyatspi, control)
        print(f"     {role:12} {name!r}: {value!r}")
        check(bool(name) and value is not None,
              f"the dialog's {role} '{name}' has a name and a value ({value!r})")
        read[name] = (role, value)
    # The defaults, as the dialog shows them to a new user.
    expected = {
        "Click on LED flash": ("check box", "not checked"),
        "Measure": ("combo box", 'As the song (Beats and "Accent first beat")'),
        "Subdivision": ("combo box", "None"),
        "Subdivision level": ("combo box", "Soft"),
        "Swing": ("spin button", 50),
        "Count-in": ("spin button", 0),
        "Tempo trainer": ("combo box", "Off"),
        "Trainer start": ("spin button", 80),
        "Trainer target": ("spin button", 120),
        "Trainer step": ("spin button", 5),
        "Step every": ("spin button", 2),
        "Ramp over": ("spin button", 16),
        "Gap, measures heard": ("spin button", 0),
        "Gap, measures muted": ("spin button", 0),
        "Sound": ("combo box", "Wood block"),
        "Volume": ("slider", 100),
        "OK": ("push button", ""),
        "Cancel": ("push button", ""),
        "Play": ("push button", ""),
    }
    for name, (role, value) in expected.items():
        got = read.get(name)
        check(got is not None and got[0] == role and got[1] == value,
              f"the dialog reads '{name}' as a {role} set to {value!r} (read: {got})")

    # Alt+M and ten steps down: 7/8, its pulses appear, each saying its level.
    press("alt+m", *["Down"] * 10)
    want = ["Pulse 1: accent", "Pulse 2: soft", "Pulse 3: normal", "Pulse 4: soft",
            "Pulse 5: normal", "Pulse 6: soft", "Pulse 7: soft"]
    pulses = []
    deadline = time.monotonic() + TIMEOUT
    while pulses != want and time.monotonic() < deadline:
        events.pump()
        pulses = sorted(a.name for a in pyatspi.findAllDescendants(
            dialog, lambda a: a.getRoleName() == "push button"
            and (a.name or "").startswith("Pulse ")))
        time.sleep(0.1)
    check(pulses == want, f"7/8: seven pulses read with their levels ({pulses})")
    measure = find(pyatspi, dialog, lambda a: a.getRoleName() == "combo box"
                   and a.name == "Measure")
    check(measure is not None and control_value(pyatspi, measure) == "7/8",
          "the measure reads '7/8'")
    # Alt+L on the first pulse, Right to the second, X mutes it: the new name is heard.
    start = press("alt+l", "Right")
    focus_on(start, "push button", "Pulse 2: soft")
    start = press("x")
    events.wait_for("the pulse renamed 'Pulse 2: mute'", lambda e: e["type"]
                    == "object:property-change:accessible-name"
                    and e["name"] == "Pulse 2: mute", start)
    press("Escape")
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        events.pump()
        if find(pyatspi, application, lambda a: a.getRoleName() == "dialog"
                and "showing" in states(pyatspi, a)) is None:
            break
        time.sleep(0.1)
    check(time.monotonic() < deadline, "Escape closes the dialog")
    refocus()

if __name__ == "__main__":
    sys.exit(main())
