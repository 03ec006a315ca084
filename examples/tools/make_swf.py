#!/usr/bin/env python3
"""Write the flash book's video greeting: a small uncompressed SWF.

    make_swf.py OUT.swf [--frames N] [--fps F] [--action CALL URL TARGET]...
                                                 write the movie
    make_swf.py --check FILE                     read a movie back and print its header

The movie is 320 x 240, by default 36 frames at 12 frames a second, version
8: a light stage on which a square slides from left to right, changing
colour every few frames, over a fixed bar. Standard library only.

Each --action puts an ActionScript call into the first frame, which runs as
the movie loads and again at every loop, as a Flash compiler writes it:
getURL (ActionGetURL), getURL2 (the same with ActionGetURL2), loadVariables,
loadVariablesNum, loadMovie and loadMovieNum; TARGET is the window, the
clip, or the level number of the *Num calls.
"""
import struct
import sys

VERSION = 8
WIDTH, HEIGHT = 320, 240  # pixels
FPS = 12
FRAMES = 36
TWIPS = 20

TAG_END, TAG_SHOW_FRAME, TAG_DEFINE_SHAPE = 0, 1, 2
TAG_SET_BACKGROUND, TAG_DO_ACTION = 9, 12
TAG_PLACE_OBJECT2, TAG_FILE_ATTRIBUTES = 26, 69

ACTION_GET_URL, ACTION_PUSH, ACTION_GET_URL2 = 0x83, 0x96, 0x9A
# ActionGetURL2's flags as players read them (the SWF 19 text draws the
# byte the other way round): load variables, the target is a clip, not a
# window; the two low bits are the method of sending the variables.
LOAD_VARIABLES, LOAD_TARGET = 0x80, 0x40

BACKGROUND = (0xEF, 0xE1, 0xC8)
BAR = (0x80, 0x50, 0x20)
SQUARE_COLOURS = [(0xE7, 0x4C, 0x3C), (0xF5, 0xC5, 0x42), (0x2E, 0xCC, 0x71), (0x3D, 0x7A, 0xB8)]


class Bits:
    """Big-endian bit writer, as SWF's packed records are laid out."""

    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, nbits):
        value &= (1 << nbits) - 1
        for i in range(nbits - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                self.acc = self.n = 0

    def align(self):
        if self.n:
            self.put(0, 8 - self.n)
        return bytes(self.out)


def signed_bits(*values):
    """Bits needed to hold every value as a signed field."""
    need = 1
    for v in values:
        n = 1
        while not (-(1 << (n - 1)) <= v < (1 << (n - 1))):
            n += 1
        need = max(need, n)
    return need


def rect(xmin, xmax, ymin, ymax):
    nbits = signed_bits(xmin, xmax, ymin, ymax)
    b = Bits()
    b.put(nbits, 5)
    for v in (xmin, xmax, ymin, ymax):
        b.put(v, nbits)
    return b.align()


def matrix(tx, ty):
    b = Bits()
    b.put(0, 1)  # no scale
    b.put(0, 1)  # no rotate
    nbits = signed_bits(tx, ty)
    b.put(nbits, 5)
    b.put(tx, nbits)
    b.put(ty, nbits)
    return b.align()


def tag(code, body=b""):
    if len(body) < 0x3F:
        return struct.pack("<H", (code << 6) | len(body)) + body
    return struct.pack("<HI", (code << 6) | 0x3F, len(body)) + body


def define_rect_shape(shape_id, w, h, colour):
    """A solid rectangle from (0,0) to (w,h) twips, no outline."""
    body = struct.pack("<H", shape_id) + rect(0, w, 0, h)
    body += bytes([1, 0x00]) + bytes(colour)  # one solid fill
    body += bytes([0])  # no line styles
    b = Bits()
    b.put(1, 4)  # fill index bits
    b.put(0, 4)  # line index bits
    # Style change: move to (0,0), fill style 1.
    b.put(0, 1)  # non-edge record
    b.put(0, 1)  # new styles
    b.put(0, 1)  # line style
    b.put(1, 1)  # fill style 1
    b.put(0, 1)  # fill style 0
    b.put(1, 1)  # move to
    b.put(1, 5)
    b.put(0, 1)
    b.put(0, 1)
    b.put(1, 1)  # fill style 1 = 1
    # Four straight edges, each vertical or horizontal.
    for dx, dy in ((w, 0), (0, h), (-w, 0), (0, -h)):
        nbits = max(signed_bits(dx, dy), 2)
        b.put(1, 1)  # edge record
        b.put(1, 1)  # straight
        b.put(nbits - 2, 4)
        b.put(0, 1)  # not a general line
        if dx:
            b.put(0, 1)  # horizontal
            b.put(dx, nbits)
        else:
            b.put(1, 1)  # vertical
            b.put(dy, nbits)
    b.put(0, 6)  # end of shape
    body += b.align()
    return tag(TAG_DEFINE_SHAPE, body)


def place(depth, shape_id, tx, ty, move):
    flags = 0x04 | (0x02 if shape_id else 0) | (0x01 if move else 0)
    body = bytes([flags]) + struct.pack("<H", depth)
    if shape_id:
        body += struct.pack("<H", shape_id)
    return tag(TAG_PLACE_OBJECT2, body + matrix(tx, ty))


def action(code, body=b""):
    return bytes([code]) + (struct.pack("<H", len(body)) + body if code >= 0x80 else b"")


def cstring(text):
    return text.encode("utf-8") + b"\0"


def get_url2(url, target, flags):
    push = action(ACTION_PUSH, b"\0" + cstring(url) + b"\0" + cstring(target))
    return push + action(ACTION_GET_URL2, bytes([flags]))


# What the compiler makes of each call with constant arguments.
CALLS = {
    "getURL": lambda url, target: action(ACTION_GET_URL, cstring(url) + cstring(target)),
    "getURL2": lambda url, target: get_url2(url, target, 0),
    "loadVariables": lambda url, target: get_url2(url, target, LOAD_VARIABLES | LOAD_TARGET),
    "loadVariablesNum": lambda url, level: get_url2(url, "_level" + level, LOAD_VARIABLES),
    "loadMovie": lambda url, target: get_url2(url, target, LOAD_TARGET),
    "loadMovieNum": lambda url, level: action(ACTION_GET_URL, cstring(url) + cstring("_level" + level)),
}


def do_action(calls):
    """A DoAction tag with the calls (name, url, target) in order."""
    return tag(TAG_DO_ACTION, b"".join(CALLS[name](url, target) for name, url, target in calls) + b"\0")


def movie(frames=FRAMES, fps=FPS, calls=()):
    w, h = WIDTH * TWIPS, HEIGHT * TWIPS
    side = 60 * TWIPS
    tags = [tag(TAG_FILE_ATTRIBUTES, struct.pack("<I", 0)),
            tag(TAG_SET_BACKGROUND, bytes(BACKGROUND)),
            define_rect_shape(1, w, 40 * TWIPS, BAR)]
    for i, colour in enumerate(SQUARE_COLOURS):
        tags.append(define_rect_shape(2 + i, side, side, colour))
    tags.append(place(1, 1, 0, 170 * TWIPS, move=False))
    top = 90 * TWIPS
    span = w - side - 20 * TWIPS
    for frame in range(frames):
        x = 10 * TWIPS + span * frame // max(frames - 1, 1)
        shape = 2 + (frame // 6) % len(SQUARE_COLOURS)
        # Changing the character at a depth needs the move flag once it is there.
        tags.append(place(2, shape, x, top, move=frame > 0))
        if frame == 0 and calls:
            tags.append(do_action(calls))
        tags.append(tag(TAG_SHOW_FRAME))
    tags.append(tag(TAG_END))

    body = rect(0, w, 0, h) + struct.pack("<HH", fps << 8, frames) + b"".join(tags)
    return b"FWS" + bytes([VERSION]) + struct.pack("<I", 8 + len(body)) + body


def check(path):
    """Walk the tags of an uncompressed movie; raise on anything malformed."""
    data = open(path, "rb").read()
    if data[:3] != b"FWS":
        raise ValueError("not an uncompressed SWF")
    version = data[3]
    (length,) = struct.unpack_from("<I", data, 4)
    if length != len(data):
        raise ValueError("header length %d, file %d bytes" % (length, len(data)))
    nbits = data[8] >> 3
    rect_len = (5 + 4 * nbits + 7) // 8
    pos = 8 + rect_len
    rate, frames = struct.unpack_from("<HH", data, pos)
    pos += 4
    shown, codes = 0, []
    while True:
        if pos + 2 > len(data):
            raise ValueError("tags run past the end")
        (head,) = struct.unpack_from("<H", data, pos)
        pos += 2
        code, size = head >> 6, head & 0x3F
        if size == 0x3F:
            (size,) = struct.unpack_from("<I", data, pos)
            pos += 4
        pos += size
        if pos > len(data):
            raise ValueError("tag %d runs past the end" % code)
        codes.append(code)
        shown += code == TAG_SHOW_FRAME
        if code == TAG_END:
            break
    if pos != len(data):
        raise ValueError("bytes after the End tag")
    if shown != frames:
        raise ValueError("header says %d frames, %d shown" % (frames, shown))
    print("%s: SWF version %d, %d frames at %g fps, %d tags, %d bytes"
          % (path, version, frames, rate / 256, len(codes), len(data)))


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        try:
            check(argv[2])
        except (OSError, ValueError, struct.error) as e:
            print("%s: %s" % (argv[2], e), file=sys.stderr)
            return 1
        return 0
    args = argv[1:]
    options = {"--frames": FRAMES, "--fps": FPS}
    calls = []
    out = None
    while args:
        a = args.pop(0)
        if a in options and args and args[0].isdigit() and 1 <= int(args[0]) <= 255:
            options[a] = int(args.pop(0))
        elif a == "--action" and len(args) >= 3 and args[0] in CALLS:
            calls.append((args.pop(0), args.pop(0), args.pop(0)))
        elif out is None and not a.startswith("-"):
            out = a
        else:
            out = None
            break
    if out is None:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(out, "wb") as f:
        f.write(movie(options["--frames"], options["--fps"], calls))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
