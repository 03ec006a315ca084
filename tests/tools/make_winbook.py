#!/usr/bin/python3
"""Makes a book of the Windows program: a tiny Windows executable whose
resources hold a book (RT_HTML pages and pictures, DATA/STORAGE, DATA/ADVBLOCK
and an icon), with the MinGW resource compiler and linker.

make_winbook.py OUT --arch i686|x86_64 --pages DIR --package FILE
                [--advblock FILE] [--languages 0,1049] [--icon ICO]
                [--icon-kind KIND [--write-icon ICO]] [--rc-extra FILE] [--code-bytes FILE]

Every resource is written in each language of --languages; the pages of every
language after the first end with a comment naming it, so a test can tell
which copy a reader took. --icon-kind writes an icon of its own instead of
--icon: png (256x256 and 32x32 32-bit), or one bitmap image of bmp1, bmp4,
bmp8, bmp24 or bmp32 bits, the largest last (--write-icon keeps a copy).
--rc-extra adds the lines of a resource script; --code-bytes puts a file's
bytes into the program's code section.
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import zlib

PREFIX = {"i686": "i686-w64-mingw32-", "x86_64": "x86_64-w64-mingw32-"}


def png(width, height, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + rgba[y * width * 4:(y + 1) * width * 4] for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def pixel(x, y, size):
    """A pattern that shows every channel and a transparent corner."""
    a = 0 if x < size // 4 and y < size // 4 else 255
    return bytes(((x * 255) // (size - 1), (y * 255) // (size - 1), ((x + y) * 7) & 255, a))


def bitmap(size, bits):
    """An icon image as a device-independent bitmap with its AND mask."""
    stride = ((size * bits + 31) // 32) * 4
    mask_stride = ((size + 31) // 32) * 4
    palette = b""
    if bits <= 8:
        colours = 1 << bits
        palette = b"".join(bytes(((i * 37) & 255, (i * 91) & 255, (i * 53) & 255, 0)) for i in range(colours))
    rows, mask = [], []
    for y in reversed(range(size)):  # bottom up
        row = bytearray(stride)
        mrow = bytearray(mask_stride)
        for x in range(size):
            r, g, b, a = pixel(x, y, size)
            if bits == 32:
                row[x * 4:x * 4 + 4] = bytes((b, g, r, a))
            elif bits == 24:
                row[x * 3:x * 3 + 3] = bytes((b, g, r))
            else:
                index = (x + 3 * y) % (1 << bits)
                if bits == 8:
                    row[x] = index
                elif bits == 4:
                    row[x // 2] |= index << (0 if x % 2 else 4)
                else:
                    row[x // 8] |= index << (7 - x % 8)
            if a == 0:
                mrow[x // 8] |= 1 << (7 - x % 8)
        rows.append(bytes(row))
        mask.append(bytes(mrow))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, 0, 0, 0, 0, 0)
    return header + palette + b"".join(rows) + b"".join(mask)


def ico(images):
    """images: (width, bits, bytes) each."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for width, bits, data in images:
        w = 0 if width >= 256 else width
        colours = (1 << bits) if bits <= 4 else 0
        out += struct.pack("<BBBBHHII", w, w, colours, 0, 1, bits, len(data), offset + len(body))
        body += data
    return out + body


def icon_of_kind(kind):
    if kind == "png":
        big = b"".join(pixel(x, y, 256) for y in range(256) for x in range(256))
        return ico([(32, 32, bitmap(32, 32)), (256, 32, png(256, 256, big))])
    bits = int(kind[3:])
    return ico([(16, bits, bitmap(16, bits)), (48, bits, bitmap(48, bits))] if bits != 1 else [(48, 1, bitmap(48, 1))])


def rc_string(path):
    return '"' + path.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main():
    p = argparse.ArgumentParser()
    p.add_argument("out")
    p.add_argument("--arch", default="i686", choices=sorted(PREFIX))
    p.add_argument("--pages")
    p.add_argument("--package")
    p.add_argument("--advblock")
    p.add_argument("--languages", default="0")
    p.add_argument("--icon")
    p.add_argument("--icon-kind")
    p.add_argument("--write-icon")
    p.add_argument("--rc-extra")
    p.add_argument("--code-bytes")
    a = p.parse_args()
    prefix = PREFIX[a.arch]
    work = tempfile.mkdtemp(prefix="winbook.")
    rc = []
    languages = [int(x, 0) for x in a.languages.split(",")]
    for n, lang in enumerate(languages):
        rc.append("LANGUAGE %d, %d" % (lang & 0x3FF, lang >> 10))
        for name in sorted(os.listdir(a.pages)) if a.pages else []:
            path = os.path.join(a.pages, name)
            stem, ext = os.path.splitext(name)
            if n > 0 and ext.lower() == ".htm":
                marked = os.path.join(work, "%s-%d.htm" % (stem, lang))
                with open(path, "rb") as src, open(marked, "wb") as dst:
                    dst.write(src.read() + b"<!-- language %d -->\r\n" % lang)
                path = marked
            rc.append("%s 23 %s" % (stem, rc_string(os.path.abspath(path))))
        if a.package:
            rc.append("storage DATA %s" % rc_string(os.path.abspath(a.package)))
        if a.advblock:
            rc.append("ADVBLOCK DATA %s" % rc_string(os.path.abspath(a.advblock)))
    icon = a.icon
    if a.icon_kind:
        icon = os.path.join(work, "book.ico")
        with open(icon, "wb") as f:
            f.write(icon_of_kind(a.icon_kind))
        if a.write_icon:
            subprocess.run(["cp", icon, a.write_icon], check=True)
    if icon:
        rc.append("LANGUAGE 0, 0")
        rc.append("MAINICON ICON %s" % rc_string(os.path.abspath(icon)))
    if a.rc_extra:
        with open(a.rc_extra) as f:
            rc.append(f.read())
    rc_path = os.path.join(work, "book.rc")
    with open(rc_path, "w") as f:
        f.write("\n".join(rc) + "\n")
    with open(os.path.join(work, "start.s"), "w") as f:
        f.write(".globl _start\n.globl start\n_start:\nstart:\n  ret\n")
        if a.code_bytes:
            f.write(".incbin %s\n" % rc_string(os.path.abspath(a.code_bytes)))
    obj = os.path.join(work, "book.res.o")
    start = os.path.join(work, "start.o")
    subprocess.run([prefix + "windres", "--preprocessor=cat", rc_path, "-O", "coff", "-o", obj], check=True)
    subprocess.run([prefix + "as", os.path.join(work, "start.s"), "-o", start], check=True)
    subprocess.run([prefix + "ld", "-e", "_start" if a.arch == "i686" else "start", "--subsystem", "windows",
                    start, obj, "-o", a.out], check=True)
    subprocess.run(["rm", "-rf", work], check=True)


if __name__ == "__main__":
    sys.exit(main())
