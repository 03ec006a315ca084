#!/usr/bin/env python3
"""Looks at the screen of an Xvfb started with -fbdir (its XWD frame buffer).

    screen.py page FB       exit 0 when the sample book's first page shows
    screen.py message FB    exit 0 when the launcher's message window shows
    screen.py png FB OUT    writes the screen as a PNG (ImageMagick)
"""
import struct
import subprocess
import sys


class Screen:
    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        h = struct.unpack(">25I", data[:100])
        self.width, self.height = h[4], h[5]
        self.lsb = h[7] == 0
        self.bpp, self.stride = h[11], h[12]
        self.masks = h[14:17]
        self.base = h[0] + h[19] * 12
        self.data = data
        if self.bpp != 32:
            raise SystemExit(f"screen.py: {self.bpp} bits per pixel, expected 32")

    def rgb(self, x, y):
        at = self.base + y * self.stride + x * 4
        v = struct.unpack_from("<I" if self.lsb else ">I", self.data, at)[0]
        out = []
        for m in self.masks:
            shift = (m & -m).bit_length() - 1
            out.append((v & m) >> shift)
        return tuple(out)

    def share(self, box, step, colour, tolerance):
        """The share of sampled pixels in box that are near colour."""
        x0, y0, x1, y1 = box
        hits = total = 0
        for y in range(y0, y1, step):
            for x in range(x0, x1, step):
                total += 1
                p = self.rgb(x, y)
                hits += all(abs(a - b) <= tolerance for a, b in zip(p, colour))
        return hits / total


# The sample book's first page, full screen at 1280x1024: the window's
# title bar in the form colour $00704214, the page's cream background, and
# the yellow sun of the title picture MAINPIC.
TITLE_BAR = (20, 66, 112)
PAGE = (251, 248, 241)
SUN = (232, 195, 106)


def first_page(s):
    return (s.share((600, 4, 680, 16), 4, TITLE_BAR, 8) > 0.9
            and s.share((320, 120, 1270, 900), 10, PAGE, 6) > 0.4
            and s.share((300, 170, 850, 450), 2, SUN, 20) > 0.004)


def message_window(s):
    # Black root (Xvfb -br), a white window with black text in the middle.
    white = s.share((300, 250, 980, 500), 4, (255, 255, 255), 10)
    black = s.share((300, 250, 980, 500), 4, (0, 0, 0), 10)
    return white > 0.1 and black > 0.1


def main():
    what, fb = sys.argv[1], sys.argv[2]
    if what == "png":
        subprocess.run(["convert", f"xwd:{fb}", sys.argv[3]], check=True)
        return 0
    try:
        s = Screen(fb)
    except (OSError, struct.error):
        return 1
    return 0 if {"page": first_page, "message": message_window}[what](s) else 1


if __name__ == "__main__":
    sys.exit(main())
