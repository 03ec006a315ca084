#!/usr/bin/env python3
"""The book's windows as the desktop sees them, on X11 and on Wayland.

    desktop_e2e.py x11 VLXBOOK SAMPLE WORK      (under scripts/with-xvfb: Xvfb + openbox)
    desktop_e2e.py wayland VLXBOOK SAMPLE WORK [STANDALONE_BOOK]  (starts a headless weston itself)

The sample book is built with an icon of the test's own making. On X11 every
window of the book carries that icon (_NET_WM_ICON, pixel for pixel) and the
book's class (WM_CLASS), the same for two copies under different file names,
and the main window is full screen (_NET_WM_STATE_FULLSCREEN). On Wayland
the main window is full screen over the whole output (weston's panel
hidden), the window over it (the name window of a first start) is its child
(xdg_toplevel.set_parent), every window has the book's app id, and nothing
is said about window opacity; a standalone book opens there as well.
"""
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

ICON_W, ICON_H = 20, 14


def fail(message):
    print("FAILED: " + message, file=sys.stderr)
    sys.exit(1)


def icon_pixels():
    """The icon's pixels as 0xAARRGGBB, row by row: opaque, every one distinct."""
    return [0xFF000000 | (x * 12) << 16 | (y * 18) << 8 | 0x80 for y in range(ICON_H) for x in range(ICON_W)]


def write_png(path, pixels):
    rows = b""
    for y in range(ICON_H):
        rows += b"\0" + b"".join(struct.pack(">I", (p << 8 | p >> 24) & 0xFFFFFFFF)
                                 for p in pixels[y * ICON_W:(y + 1) * ICON_W])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", ICON_W, ICON_H, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def wait_for(done, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = done()
        if value:
            return value
        time.sleep(0.2)
    value = done()
    if not value:
        fail("timed out waiting for " + what)
    return value


class Book:
    """A book started with a home of its own (no reader's name: the name window shows)."""

    def __init__(self, path, home, env, err):
        os.makedirs(home + "/config", exist_ok=True)
        full = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
                    XDG_CACHE_HOME=home + "/cache", QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu", **env)
        self.err = err
        self.proc = subprocess.Popen([path], env=full, stdout=subprocess.DEVNULL, stderr=open(err, "wb"))

    def log(self):
        with open(self.err, encoding="utf-8", errors="replace") as f:
            return f.read()

    def running(self):
        return self.proc.poll() is None

    def end(self):
        if self.running():
            self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def build_books(vlxbook, sample, work):
    src = work + "/src"
    shutil.rmtree(src, ignore_errors=True)
    shutil.copytree(sample, src)
    write_png(src + "/icon.png", icon_pixels())
    first = work + "/Путеводитель (1)"
    subprocess.run([vlxbook, "build", src, "-o", first], check=True, stdout=subprocess.DEVNULL)
    second = work + "/Another copy"
    shutil.copy(first, second)
    with open(sample + "/bookid.txt", encoding="utf-8") as f:
        book_id = f.readline().strip()
    if not re.fullmatch(r"[A-Za-z0-9-]+", book_id):
        fail("the sample's identifier is not its own safe name: " + book_id)
    return [first, second], "vellumex-" + book_id


# --- X11 ---------------------------------------------------------------------------

def xprop(window, *args):
    return subprocess.run(["xprop", "-id", window, *args], capture_output=True, text=True).stdout


def windows_of(pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True, text=True)
    return out.stdout.split()


def check_x11(vlxbook, sample, work):
    books, cls = build_books(vlxbook, sample, work)
    want_icon = [ICON_W, ICON_H] + icon_pixels()
    for n, path in enumerate(books):
        book = Book(path, f"{work}/home{n}", {}, f"{work}/x11-{n}.err")
        try:
            # The main window and the name window over it.
            windows = wait_for(lambda: len(windows_of(book.proc.pid)) >= 2 and windows_of(book.proc.pid), 90,
                               "the book's two windows: " + book.log()[-2000:])
            name = os.path.basename(path)
            for w in windows:
                got = xprop(w, "WM_CLASS").strip()
                if got != f'WM_CLASS(STRING) = "{cls}", "{cls}"':
                    fail(f"{name}: window {w} has the class {got!r}, expected {cls}")
                out = xprop(w, "-f", "_NET_WM_ICON", "32c", " = $0+", "_NET_WM_ICON")
                numbers = [int(v) for v in re.findall(r"\d+", out.partition("=")[2])]
                if numbers[:len(want_icon)] != want_icon:
                    fail(f"{name}: window {w} does not carry the book's icon: {out[:200]!r}")
            fullscreen = lambda: [w for w in windows if "_NET_WM_STATE_FULLSCREEN" in xprop(w, "_NET_WM_STATE")]
            wait_for(lambda: len(fullscreen()) == 1, 30, f"{name}: one full-screen window (the main one)")
            print(f"{name}: {len(windows)} windows, class {cls}, the book's icon, the main one full screen")
        finally:
            book.end()


# --- Wayland -------------------------------------------------------------------------

def png_pixel(path, x, y):
    """One pixel (r, g, b) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, _, depth, colour = struct.unpack(">IIBB", body[:10])
            bpp = {2: 3, 6: 4}[colour]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = width * bpp
    prev = bytearray(stride)
    for row in range(y + 1):
        line = raw[row * (stride + 1):(row + 1) * (stride + 1)]
        kind, cur = line[0], bytearray(line[1:])
        for i in range(stride):
            a = cur[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                cur[i] = (cur[i] + a) & 255
            elif kind == 2:
                cur[i] = (cur[i] + b) & 255
            elif kind == 3:
                cur[i] = (cur[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                cur[i] = (cur[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = cur
    return tuple(prev[x * bpp:x * bpp + 3])


def check_wayland(vlxbook, sample, work, standalone=None):
    books, cls = build_books(vlxbook, sample, work)
    runtime = tempfile.mkdtemp(prefix="vlx-wayland-")
    os.chmod(runtime, 0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    env.pop("DISPLAY", None)
    weston = subprocess.Popen(["weston", "--backend=headless-backend.so", "--use-pixman", "--socket=wayland-vlx", "--width=1024",
                               "--height=768", "--debug", "--idle-time=0"], env=env, cwd=work,
                              stdout=subprocess.DEVNULL, stderr=open(work + "/weston.log", "wb"))
    book = None
    try:
        wait_for(lambda: os.path.exists(runtime + "/wayland-vlx"), 30, "weston")
        time.sleep(1)  # its panel up
        book = Book(books[0], work + "/home-wayland",
                    {"XDG_RUNTIME_DIR": runtime, "WAYLAND_DISPLAY": "wayland-vlx", "QT_QPA_PLATFORM": "wayland",
                     "WAYLAND_DEBUG": "client"}, work + "/wayland.err")
        toplevel = re.compile(r"-> xdg_surface@\d+\.get_toplevel\(new id xdg_toplevel@(\d+)\)")

        def shown():
            log = book.log()
            ids = toplevel.findall(log)
            if not book.running():
                fail("the book ended: " + log[-3000:])
            if len(ids) < 2:
                return None
            main = ids[0]
            full = re.search(rf"xdg_toplevel@{main}\.configure\(1024, 768,", log)
            child = re.search(rf"xdg_toplevel@(\d+)\.set_parent\(xdg_toplevel@{main}\)", log)
            return (main, child.group(1)) if full and child else None

        main, child = wait_for(shown, 90, "the main window over the whole output, the name window its child")
        log = book.log()
        if not re.search(rf"xdg_toplevel@{main}\.set_fullscreen\(", log):
            fail("the main window never asked to be full screen")
        for t in (main, child):
            if f'xdg_toplevel@{t}.set_app_id("{cls}")' not in log:
                fail(f"window xdg_toplevel@{t} has not the app id {cls}")
        time.sleep(1)  # a fade-in would be over
        # The top of the output is the book's title panel, not weston's.
        for f in os.listdir(work):
            if f.startswith("wayland-screenshot"):
                os.unlink(os.path.join(work, f))
        subprocess.run(["weston-screenshooter"], env=dict(env, WAYLAND_DISPLAY="wayland-vlx"), cwd=work,
                       check=True, capture_output=True, timeout=30)
        shot = next(os.path.join(work, f) for f in os.listdir(work) if f.startswith("wayland-screenshot"))
        top = png_pixel(shot, 600, 6)
        if max(abs(a - b) for a, b in zip(top, (0x14, 0x42, 0x70))) > 8:
            fail(f"the top of the output is {top}, not the book's title panel ({shot})")
        if "opacity" in book.log():
            fail("something was said about window opacity: " +
                 "\n".join(l for l in book.log().splitlines() if "opacity" in l)[:500])
        print(f"Wayland: full screen over the output, the name window a child of the main one, app id {cls}")
        book.end()
        if standalone:
            # A standalone book's runtime carries the Wayland platform: the
            # launcher leaves the desktop's choice as it is.
            book = Book(standalone, work + "/home-standalone",
                        {"XDG_RUNTIME_DIR": runtime, "WAYLAND_DISPLAY": "wayland-vlx", "QT_QPA_PLATFORM": "wayland",
                         "WAYLAND_DEBUG": "client"}, work + "/standalone.err")
            wait_for(lambda: shown(), 180, "the standalone book's windows on Wayland")
            print("Wayland: the standalone book opens there too")
    finally:
        if book:
            book.end()
        weston.terminate()
        weston.wait()
        shutil.rmtree(runtime, ignore_errors=True)


def main():
    mode, vlxbook, sample, work = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    if mode == "wayland":
        check_wayland(vlxbook, sample, work, *sys.argv[5:6])
    else:
        check_x11(vlxbook, sample, work)
    print("PASSED")


if __name__ == "__main__":
    main()
