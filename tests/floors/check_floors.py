#!/usr/bin/env python3
"""Every #include "folder/..." of the program's folders against the floors.

A folder may include its own headers and those of the floors below it, never
a higher floor's or a sibling window folder's. This table is the one the
README draws.
"""
import os
import re
import sys
import tempfile

GROUND = {"book": set(), "storage": {"book"}}
BELOW_RUN = {"book", "storage", "desktop"}
BELOW_WINDOWS = BELOW_RUN | {"run"}
ALLOWED = {
    **GROUND,
    "desktop": {"book", "storage"},
    "run": BELOW_RUN,
    "viewer": BELOW_WINDOWS,
    "companions": BELOW_WINDOWS,
    "greeting": BELOW_WINDOWS,
    "mainwin": BELOW_WINDOWS | {"viewer", "companions", "greeting"},
    "app": BELOW_WINDOWS | {"viewer", "companions", "greeting", "mainwin"},
    # The tools stand beside the reader: the core, the desktop's window class and
    # the greeting's file check.
    "tools/vlxbook": {"book", "storage", "desktop", "greeting"},
    "tools/launcher": {"desktop"},
}
SOURCES = (".c", ".cc", ".cpp", ".h")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path):
    """The table's folder a path lies in, or None."""
    for folder in sorted(ALLOWED, key=len, reverse=True):
        if path == folder or path.startswith(folder + "/"):
            return folder
    return None


def violations(root):
    found = []
    for folder, allowed in ALLOWED.items():
        top = os.path.join(root, folder)
        for dirpath, _, files in os.walk(top):
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                if folder_of(rel) != folder:
                    continue  # a deeper folder of the table checks it
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for m in INCLUDE.finditer(text):
                    target = m.group(1)
                    if "/" not in target:
                        continue  # its own folder's, or a generated form header
                    to = folder_of(target)
                    if to == folder or to in allowed:
                        continue
                    line = text.count("\n", 0, m.start()) + 1
                    why = "a folder outside the floors" if to is None else "the floor of " + to
                    found.append(f"{rel}:{line}: includes \"{target}\", {why}, which {folder}/ may not use")
    return found


def self_test():
    """The check finds an include that runs upward, and one to a sibling."""
    with tempfile.TemporaryDirectory() as root:
        files = {
            "book/A.h": '#include "book/B.h"\n',
            "viewer/V.cpp": '#include "run/R.h"\n#include "mainwin/M.h"\n',
            "greeting/G.cpp": '#include "companions/C.h"\n',
            "mainwin/M.cpp": '#include "greeting/G.h"\n#include "ui_M.h"\n',
        }
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        got = sorted(v.split(":")[0] + ":" + v.split(":")[1] for v in violations(root))
        want = ["greeting/G.cpp:1", "viewer/V.cpp:2"]
        if got != want:
            print("the check itself is wrong: found", got, "expected", want)
            return 1
    return 0


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "--self-test":
        return self_test()
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    found = violations(root)
    for v in found:
        print(v)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
