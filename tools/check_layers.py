#!/usr/bin/env python3
"""Checks every project #include of the sources, and the libraries each
folder's CMakeLists.txt links, against the layer table.

    check_layers.py [ROOT] [--skip DIR]...

ROOT is the source tree (default: the tree this script belongs to); each
--skip DIR is left out (the build runs the check with its own binary
folder). Prints one line per include or library that breaks a rule and
exits with 1; exits with 0 when everything is allowed. The rules are those
of docs/ARCHITECTURE.md:

- The layers, lowest first; a folder uses only the folders below it:
      protocol < platform < parameters < controller < parameter_window
               < test_program < device_api < shell < editors
  and the side folders: simulator (protocol, platform, parameters),
  touch_utility (protocol, platform), tools (protocol, platform,
  parameters), bench (everything).
- platform/ is a core (its own files, hid/, text/) that uses only
  protocol/, plus linux/ (the hidraw backend, reached only through the
  backend registry, so nothing outside it includes it), input/ and qt/,
  each using only the core and protocol/.
- Qt (<Q...> headers and platform/qt/) only in files under a qt/ folder and
  in app/ programs.
- Files under a tests/ folder may also use the simulator and the test
  helpers of platform/tests/; the simulator's own tests drive it with the
  host side (controller).
- A folder's library (kvx_library(... DEPS ...)) links only libraries of
  folders it may use and includes something of each, and links (directly
  or through them) every folder its own files include.

An include is read as the compiler finds it: a quoted name next to the
including file first, then under the root (every library exports the
root), an angle-bracket name under the root when it is there; the path is
normalised, so "controller/../shell/X.h" is shell/X.h. Folders holding a
CMakeCache.txt are build trees and are skipped whatever their name.
"""
import os
import re
import sys

LAYERS = ["protocol", "platform", "parameters", "controller", "parameter_window",
          "test_program", "device_api", "shell", "editors"]
SIDE = {
    "simulator": ["protocol", "platform", "parameters"],
    "touch_utility": ["protocol", "platform"],
    "tools": ["protocol", "platform", "parameters"],
    # Speed measurements may drive anything, as tests do.
    "bench": LAYERS + ["simulator", "touch_utility"],
}
# platform/ sub-folders that are areas of their own; the rest of platform/
# is the core.
PLATFORM_PARTS = ["linux", "input", "qt", "tests"]
# Sub-folders whose files are not part of their folder's library.
NOT_LIBRARY = {"tests", "fuzz", "qt", "app"}

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
SKIP_DIRS = {".git", "__pycache__"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
LIBRARY = re.compile(r"kvx_library\(\s*(kvx_\w+)([^)]*)\)", re.S)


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
    if a.startswith("platform/"):
        # The parts use only the core and the floor below it.
        return None if b in ("platform", "protocol") else a + " uses only the platform core and protocol"
    if is_test and (b == "simulator" or (a == "simulator" and b == "controller")):
        return None
    top = b.split("/")[0]
    uses = below(a)
    if uses is None:
        return "folder " + a + " is not in the layer table"
    if top in uses:
        return None
    return a + " may not use " + top


def is_build_tree(path):
    return os.path.exists(os.path.join(path, "CMakeCache.txt"))


def sources(root, skip=()):
    skip = {os.path.realpath(s) for s in skip}
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(
            d for d in dirnames
            if d not in SKIP_DIRS and not d.startswith(".")
            and os.path.realpath(os.path.join(dirpath, d)) not in skip
            and not is_build_tree(os.path.join(dirpath, d)))
        for f in sorted(filenames):
            if f.endswith(SOURCE_SUFFIXES):
                full = os.path.join(dirpath, f)
                yield os.path.relpath(full, root).replace(os.sep, "/"), full


def resolve(root, rel, quote, name):
    """The root-relative path an include names, or None when it is not a
    file of the project (a system or library header)."""
    here = os.path.dirname(rel)
    candidates = [os.path.join(here, name), name] if quote == '"' else [name]
    for c in candidates:
        norm = os.path.normpath(c).replace(os.sep, "/")
        if not norm.startswith("../") and os.path.isfile(os.path.join(root, norm)):
            return norm
    if quote != '"':
        return None
    # A file that is not there: a path with a folder names it under the
    # root, a bare name one of the same folder.
    norm = os.path.normpath(name if "/" in name else os.path.join(here, name)).replace(os.sep, "/")
    return None if norm.startswith("../") else norm


def includes(root, skip=()):
    """(file, line number, include text, root-relative target or None) of
    every #include of the tree."""
    for rel, full in sources(root, skip):
        with open(full, encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        for no, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if m:
                quote, name = m.group(1), m.group(2)
                shown = quote + name + ('"' if quote == '"' else ">")
                yield rel, no, shown, name, resolve(root, rel, quote, name)


def check_includes(root, skip=()):
    offences = []
    for rel, no, shown, name, target in includes(root, skip):
        qt_file = in_folder(rel, "qt") or in_folder(rel, "app")
        if target is None:
            if re.match(r"Q[A-Za-z]|qt", name) and not qt_file:
                offences.append("%s:%d: #include %s: Qt only in qt/ and app/ files" % (rel, no, shown))
            continue
        why = allowed(rel, target)
        if why:
            offences.append("%s:%d: #include %s: %s" % (rel, no, shown, why))
    return offences


def library_area(lib):
    """kvx_platform_input -> platform/input, kvx_shell -> shell."""
    name = lib[len("kvx_"):]
    for part in PLATFORM_PARTS:
        if name == "platform_" + part:
            return "platform/" + part
    return name


def in_library(rel, area):
    """Whether a file is one of the sources of the library of area."""
    if area_of(rel) != area:
        return False
    inner = rel[len(area) + 1:].split("/")[:-1]
    return not any(p in NOT_LIBRARY for p in inner)


def check_libraries(root, skip=()):
    """The libraries' links against the table and against what their files
    include."""
    libs = {}  # area -> (CMakeLists path, [linked areas])
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames if not d.startswith(".") and not is_build_tree(os.path.join(dirpath, d))
                             and os.path.realpath(os.path.join(dirpath, d)) not in {os.path.realpath(s) for s in skip})
        if "CMakeLists.txt" not in filenames:
            continue
        path = os.path.join(dirpath, "CMakeLists.txt")
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for m in LIBRARY.finditer(text):
            words = m.group(2).split()
            deps = words[words.index("DEPS") + 1:] if "DEPS" in words else []
            libs[library_area(m.group(1))] = (os.path.relpath(path, root).replace(os.sep, "/"),
                                             [library_area(d) for d in deps if d.startswith("kvx_")])
    used = {a: set() for a in libs}
    for rel, _no, _shown, _name, target in includes(root, skip):
        for a in libs:
            if target and in_library(rel, a) and area_of(target) != a:
                used[a].add(area_of(target))

    def reach(a, seen):
        for d in libs.get(a, ("", []))[1]:
            if d not in seen:
                seen.add(d)
                reach(d, seen)
        return seen

    offences = []
    for a, (path, deps) in sorted(libs.items()):
        for d in deps:
            why = allowed(a + "/library.cpp", d + "/library.h")
            if why:
                offences.append("%s: kvx_%s links %s: %s" % (path, a.replace("/", "_"), d, why))
            elif d not in used[a]:
                offences.append("%s: kvx_%s links %s, which nothing of %s/ includes" % (path, a.replace("/", "_"), d, a))
        closure = reach(a, set())
        for u in sorted(used[a] - closure):
            if u in libs:
                offences.append("%s: kvx_%s includes %s/ but does not link it" % (path, a.replace("/", "_"), u))
    return offences


def check(root, skip=()):
    """The offences of the tree at root, one text each."""
    return check_includes(root, skip) + check_libraries(root, skip)


def main(argv):
    args = argv[1:]
    skip = []
    while "--skip" in args:
        i = args.index("--skip")
        skip.append(args[i + 1])
        del args[i:i + 2]
    root = args[0] if args else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    offences = check(root, skip)
    for o in offences:
        print(o)
    if offences:
        print("%d include(s) or link(s) break the layer rules (see docs/ARCHITECTURE.md)" % len(offences))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
