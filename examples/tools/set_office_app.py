#!/usr/bin/python3
"""Stamp the creating-application name into an Office file's summary.

LibreOffice leaves the application name out of the SummaryInformation
property set, so `file` calls its .doc/.xls a bare compound file. Readers
of the attachments (and people) expect "Microsoft Word"/"Microsoft Excel"
there, so the property set is rebuilt with the code page, the title, the
author and the application name, and written back in place.

Usage: set_office_app.py FILE "Microsoft Office Word" [AUTHOR]

Needs python3-olefile (Debian).
"""
import struct
import sys

import olefile

SUMMARY = "\x05SummaryInformation"
PID_CODEPAGE, PID_TITLE, PID_AUTHOR, PID_APPNAME = 1, 2, 4, 0x12
VT_I2, VT_LPSTR = 2, 0x1E


def lpstr(text: bytes) -> bytes:
    body = text + b"\0"
    body += b"\0" * (-len(body) % 4)
    return struct.pack("<HHI", VT_LPSTR, 0, len(text) + 1) + body


def main() -> int:
    if len(sys.argv) not in (3, 4):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    path, app = sys.argv[1], sys.argv[2]
    author = sys.argv[3] if len(sys.argv) == 4 else None

    ole = olefile.OleFileIO(path, write_mode=True)
    old = ole.openstream(SUMMARY).read()
    props = ole.getproperties(SUMMARY)
    codepage = props.get(PID_CODEPAGE, 1252) & 0xFFFF
    encoding = "utf-8" if codepage == 65001 else "cp%d" % codepage

    values = [(PID_CODEPAGE, struct.pack("<HHhH", VT_I2, 0, props.get(PID_CODEPAGE, 1252), 0))]
    title = props.get(PID_TITLE)
    if title:
        values.append((PID_TITLE, lpstr(title)))
    if author:
        values.append((PID_AUTHOR, lpstr(author.encode(encoding))))
    values.append((PID_APPNAME, lpstr(app.encode(encoding))))

    # Section: size, count, (pid, offset) table, then the values.
    offset = 8 + 8 * len(values)
    table, blobs = b"", b""
    for pid, blob in values:
        table += struct.pack("<II", pid, offset + len(blobs))
        blobs += blob
    section = struct.pack("<II", offset + len(blobs), len(values)) + table + blobs

    # Keep the stream header (byte order, OS, FMTID, section offset 48).
    (section_offset,) = struct.unpack_from("<I", old, 44)
    if section_offset != 48:
        print("%s: unexpected summary layout" % path, file=sys.stderr)
        return 1
    new = old[:48] + section
    if len(new) > len(old):
        print("%s: summary does not fit (%d > %d bytes)" % (path, len(new), len(old)), file=sys.stderr)
        return 1
    # olefile rewrites streams only at their own size: pad past the section.
    ole.write_stream(SUMMARY, new + b"\0" * (len(old) - len(new)))
    ole.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
