#!/usr/bin/env python3
"""The libraries the reader opens at their first use stay off its start.

    late_libraries_check.py READER MAKE_RUNTIME

None of them is among the libraries the dynamic linker loads with the
reader (ldd), and each is named in the reader, so that the list the
runtime's builder carries them by does not go stale.
"""
import re
import subprocess
import sys


def main():
    reader, builder = sys.argv[1], sys.argv[2]
    m = re.search(r"^OPENED_LATER = \[([^\]]*)\]", open(builder).read(), re.M)
    if not m:
        sys.exit(f"{builder}: no OPENED_LATER list")
    names = re.findall(r'"([^"]+)"', m.group(1))
    loaded = set(re.findall(r"^\s*(\S+) =>", subprocess.run(["ldd", reader], capture_output=True,
                                                            text=True, check=True).stdout, re.M))
    binary = open(reader, "rb").read()
    failures = [f"{n} is loaded with the reader" for n in names if n in loaded]
    failures += [f"{n} is not named in the reader" for n in names if n.encode() + b"\0" not in binary]
    for f in failures:
        print(f)
    print(f"{len(names)} libraries opened later: {', '.join(names)}")
    sys.exit(1 if failures else 0)


main()
