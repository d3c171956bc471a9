#!/usr/bin/env python3
"""Checks every quoted #include of the sources against the layer table.

    check_layers.py [ROOT]

ROOT is the source tree (default: the tree this script belongs to). Prints
one line per include that breaks a rule and exits with 1; exits with 0 when
every include is allowed. The rules are those of docs/ARCHITECTURE.md:

- The layers, lowest first; a folder uses only the folders below it:
      platform < protocol < parameters < controller < parameter_window
               < test_program < device_api < shell < editors
  and the side folders: simulator (platform, protocol, parameters),
  touch_utility (platform, protocol), tools (platform, protocol,
  parameters), bench (everything).
- protocol/Bytes.h (the byte reader and writer) includes nothing of the
  project, and every folder may use it.
- platform/ is a core (its own files, hid/, text/) that uses nothing above
  it, plus linux/ (the hidraw backend, reached only through the backend
  registry, so nothing outside it includes it), input/ and qt/, each using
  only the core.
- Qt (<Q...> headers and platform/qt/) only in files under a qt/ folder and
  in app/ programs.
- Files under a tests/ folder may also use the simulator and the test
  helpers of platform/tests/; the simulator's own tests drive it with the
  host side (controller).
"""
import os
import re
import sys

LAYERS = ["platform", "protocol", "parameters", "controller", "parameter_window",
          "test_program", "device_api", "shell", "editors"]
SIDE = {
    "simulator": ["platform", "protocol", "parameters"],
    "touch_utility": ["platform", "protocol"],
    "tools": ["platform", "protocol", "parameters"],
    # Speed measurements may drive anything, as tests do.
    "bench": LAYERS + ["simulator", "touch_utility"],
}
# platform/ sub-folders that are areas of their own; the rest of platform/
# is the core.
PLATFORM_PARTS = ["linux", "input", "qt", "tests"]

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
SKIP_DIRS = {"build", ".git", "__pycache__"}
QUOTED = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
ANGLED = re.compile(r'^\s*#\s*include\s*<([^>]+)>')


def area_of(path):
    """The area of a path relative to the root: a top folder, or
    platform/<part> for the platform parts."""
    parts = path.split("/")
    if parts[0] == "platform" and len(parts) > 2 and parts[1] in PLATFORM_PARTS:
        return "platform/" + parts[1]
    return parts[0]


def below(folder):
    """The top folders a folder's own code may use, itself included."""
    if folder in LAYERS:
        return LAYERS[: LAYERS.index(folder) + 1]
    if folder in SIDE:
        return SIDE[folder] + [folder]
    return None


def in_folder(path, name):
    return ("/" + name + "/") in ("/" + path)


def allowed(src, target):
    """None when src may include target (paths relative to the root), else
    the reason it may not."""
    a, b = area_of(src), area_of(target)
    if a == b:
        return None
    is_test = in_folder(src, "tests")
    qt_file = in_folder(src, "qt") or in_folder(src, "app")
    if b == "platform/qt":
        return None if qt_file else "Qt adapters only in qt/ and app/ files"
    if b == "platform/tests":
        return None if is_test else "test helpers only in tests"
    if b == "platform/linux":
        return "the Linux backend is reached through the backend registry only"
    if target == "protocol/Bytes.h":
        # The byte reader and writer include nothing of the project: every
        # layer reads and writes its byte fields with them.
        return None
    if a.startswith("platform"):
        # The core uses only itself; the parts use only the core.
        if a == "platform":
            return "the platform core uses nothing of " + b
        return None if b == "platform" else a + " uses only the platform core"
    if is_test and (b == "simulator" or (a == "simulator" and b == "controller")):
        return None
    top = b.split("/")[0]
    uses = below(a)
    if uses is None:
        return "folder " + a + " is not in the layer table"
    if top in uses:
        return None
    return a + " may not use " + top


def sources(root):
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames if d not in SKIP_DIRS and not d.startswith("."))
        for f in sorted(filenames):
            if f.endswith(SOURCE_SUFFIXES):
                full = os.path.join(dirpath, f)
                yield os.path.relpath(full, root).replace(os.sep, "/"), full


def check(root):
    """The offences of the tree at root, one text each."""
    offences = []
    for rel, full in sources(root):
        with open(full, encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        qt_file = in_folder(rel, "qt") or in_folder(rel, "app")
        for no, line in enumerate(lines, 1):
            m = QUOTED.match(line)
            if m:
                inc = m.group(1)
                # A bare name is a file of the same folder.
                if "/" not in inc:
                    continue
                why = allowed(rel, inc)
                if why:
                    offences.append("%s:%d: #include \"%s\": %s" % (rel, no, inc, why))
                continue
            m = ANGLED.match(line)
            if m and re.match(r"Q[A-Za-z]|qt", m.group(1)) and not qt_file:
                offences.append("%s:%d: #include <%s>: Qt only in qt/ and app/ files" % (rel, no, m.group(1)))
    return offences


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    offences = check(root)
    for o in offences:
        print(o)
    if offences:
        print("%d include(s) break the layer rules (see docs/ARCHITECTURE.md)" % len(offences))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
