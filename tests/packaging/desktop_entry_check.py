#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Loads Metrilo's desktop entry as GNOME and other GIO desktops do, and fails where they would
leave it out of the menu or out of "Open with".

  desktop_entry_check.py ENTRY [--install] [--mime TYPE]... [--launch [FILE]]

ENTRY is a .desktop file, or the id "metrilo.desktop" to load the installed entry from the
system's folders. --install first places the file in a private data folder (as an installation
would, update-desktop-database included), so that the MIME checks and the launch see it as the desktop does. --mime checks that
"Open with" offers the entry for each type. --launch starts it through GIO, with FILE when given,
and fails unless the program ends with status 0 (set METRILO_EXIT_AFTER_FIRST_PAINT=1 so that it
ends by itself). The program has to be on PATH, as TryExec and Exec name it without a folder.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

MAIN_CATEGORIES = {"AudioVideo", "Audio", "Video", "Development", "Education", "Game",
                   "Graphics", "Network", "Office", "Science", "Settings", "System", "Utility"}


SKIPPED = 77


def fail(message):
    print(f"desktop entry: {message}", file=sys.stderr)
    sys.exit(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("entry")
    parser.add_argument("--install", action="store_true")
    parser.add_argument("--mime", action="append", default=[])
    parser.add_argument("--launch", nargs="?", const="", default=None)
    args = parser.parse_args()

    if args.install and args.mime and not shutil.which("update-desktop-database"):
        print("SKIP: no update-desktop-database; scripts/deps.sh installs desktop-file-utils",
              file=sys.stderr)
        return SKIPPED
    data = None
    if args.install:
        # Before GIO first reads the folders.
        data = tempfile.mkdtemp(prefix="metrilo-entry-")
        os.makedirs(os.path.join(data, "applications"))
        shutil.copy(args.entry, os.path.join(data, "applications", "metrilo.desktop"))
        # GIO finds the applications for a type in mimeinfo.cache, which Debian's trigger
        # rewrites with this tool whenever a package installs an entry.
        subprocess.run(["update-desktop-database", os.path.join(data, "applications")],
                       check=True)
        os.environ["XDG_DATA_HOME"] = data
        # The system folders stay for the MIME database; the private entry comes first.
        os.environ["XDG_DATA_DIRS"] = os.environ.get("XDG_DATA_DIRS", "/usr/local/share:/usr/share")
        # What the program writes when it closes goes there too.
        os.environ["XDG_CONFIG_HOME"] = os.path.join(data, "config")
    try:
        return check(args)
    finally:
        if data:
            shutil.rmtree(data, ignore_errors=True)


def check(args):
    try:
        import gi
        gi.require_version("Gio", "2.0")
        from gi.repository import Gio, GLib
    except (ImportError, ValueError) as error:
        print(f"SKIP: no GIO for Python ({error}); scripts/deps.sh installs python3-gi",
              file=sys.stderr)
        return SKIPPED

    try:
        if args.install or args.entry.endswith(".desktop") and os.sep not in args.entry:
            info = Gio.DesktopAppInfo.new("metrilo.desktop")
        else:
            info = Gio.DesktopAppInfo.new_from_filename(args.entry)
    except TypeError:
        info = None
    if info is None:
        fail(f"GIO does not load {args.entry} (NULL): a desktop leaves it out of its menu")
    print(f"GIO loads {info.get_filename()}: {info.get_name()}, runs {info.get_executable()}")

    categories = [c for c in (info.get_categories() or "").split(";") if c]
    main = [c for c in categories if c in MAIN_CATEGORIES]
    # Audio (like Video) is a main category that goes with AudioVideo; any other second one
    # shows the entry twice in a menu.
    if set(main) - {"AudioVideo"} and len(set(main) - {"AudioVideo"}) != 1 or not main:
        fail(f"main categories {main}: want exactly one menu")
    print(f"categories: {';'.join(categories)}")

    for mime in args.mime:
        offered = [a.get_id() for a in Gio.AppInfo.get_recommended_for_type(mime)]
        if "metrilo.desktop" not in offered:
            fail(f"'Open with' for {mime} does not offer Metrilo (offers {offered})")
        print(f"'Open with' for {mime}: Metrilo offered")

    if args.launch is not None:
        files = [Gio.File.new_for_path(args.launch)] if args.launch else []
        launched = []
        flags = GLib.SpawnFlags.SEARCH_PATH | GLib.SpawnFlags.DO_NOT_REAP_CHILD
        ok = info.launch_uris_as_manager([f.get_uri() for f in files], None, flags, None, None,
                                         lambda app, pid, *rest: launched.append(pid), None)
        if not ok or not launched:
            fail("GIO could not launch it")
        _, status = os.waitpid(launched[0], 0)
        if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
            fail(f"the launched program ended with wait status {status}")
        print(f"launched through GIO{' with ' + args.launch if args.launch else ''}: "
              "painted its window and ended with status 0")
    return 0


if __name__ == "__main__":
    sys.exit(main())
