#!/usr/bin/env python3
"""Times books to their first page on a private Xvfb, by watching its frame
buffer, and the standalone book's unpacking on its own: on every core, then
on two (taskset).

    first_page.py FB_DIR THIN STANDALONE HOME RUNS

Prints one line per figure; the sizes and the summary are the caller's.
"""
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "standalone"))
import screen  # noqa: E402


def page_shown(fb):
    try:
        s = screen.Screen(fb)
    except (OSError, ValueError):
        return False
    # Cheapest test first: polled every few milliseconds.
    return (s.share((600, 4, 680, 16), 8, screen.TITLE_BAR, 8) > 0.9
            and s.share((320, 120, 1270, 900), 20, screen.PAGE, 6) > 0.4
            and s.share((300, 170, 850, 450), 3, screen.SUN, 20) > 0.004)


def blank(fb):
    try:
        s = screen.Screen(fb)
    except (OSError, ValueError):
        return False
    return s.share((0, 0, 1280, 1024), 32, (0, 0, 0), 4) > 0.99


def until_page(cmd, env, fb, limit=60.0):
    """Milliseconds from start to the first page; the book is then closed."""
    deadline = time.monotonic() + 10
    while not blank(fb) and time.monotonic() < deadline:
        time.sleep(0.02)
    start = time.monotonic()
    p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while not page_shown(fb):
            if p.poll() is not None or time.monotonic() - start > limit:
                raise SystemExit(f"first_page.py: {cmd[-1]} showed no first page")
            time.sleep(0.003)
        return (time.monotonic() - start) * 1000
    finally:
        p.send_signal(signal.SIGTERM)
        p.wait(60)


def until_exit(cmd, env):
    start = time.monotonic()
    subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (time.monotonic() - start) * 1000


def measure(thin, standalone, env, fb, runtimes, runs, pin):
    """Prints the figures of one run, the books started on the given cores
    (taskset's list) or on every core."""
    where = f"cores {pin}" if pin else "every core"
    prefix = ["taskset", "-c", pin] if pin else []
    standalone, thin = prefix + [standalone], prefix + [thin]

    # Unpacking alone: the standalone book without a display, its reader
    # ending at once; from an empty cache against a filled one. A reader
    # that fails before its window is up has the launcher hash its runtime
    # whole (about 0.1 s), in both.
    no_display = dict(env)
    no_display.pop("DISPLAY", None)
    no_display.pop("WAYLAND_DISPLAY", None)
    cold_unpack, warm_unpack, thin_exit = [], [], []
    for _ in range(runs):
        shutil.rmtree(runtimes, ignore_errors=True)
        cold_unpack.append(until_exit(standalone, no_display))
        warm_unpack.append(until_exit(standalone, no_display))
        thin_exit.append(until_exit(thin, no_display))

    # To the first page: the first start (empty cache) and the later start
    # after it, in turns.
    first, later = [], []
    for _ in range(runs):
        shutil.rmtree(runtimes, ignore_errors=True)
        first.append(until_page(standalone, env, fb))
        later.append(until_page(standalone, env, fb))
    # Later starts against the thin book, in pairs whose order alternates,
    # with no unpacking between: a start right after one would share the
    # machine with the write-back of its 316 MB, as no later start of a
    # reader does.
    warm, thin_times = [], []
    for i in range(runs):
        pair = [(warm, standalone), (thin_times, thin)]
        for times, cmd in (pair if i % 2 == 0 else pair[::-1]):
            times.append(until_page(cmd, env, fb))

    m = statistics.median
    print(f"[{where}] unpacking (no display, {runs} runs): first start {m(cold_unpack):.0f} ms, "
          f"later start {m(warm_unpack):.0f} ms (thin book {m(thin_exit):.0f} ms), "
          f"extra {m(cold_unpack) - m(warm_unpack):.0f} ms")
    print(f"[{where}] to the first page ({runs} runs): standalone first start {m(first):.0f} ms, "
          f"later starts {m(later):.0f} ms just after it, {m(warm):.0f} ms beside the thin book's {m(thin_times):.0f} ms")
    # Each later start ran beside a thin one: the pairs' ratio, and how far
    # its median may be off (resampled, a fixed seed).
    ratios = [a / b for a, b in zip(warm, thin_times)]
    rng = random.Random(1)
    medians = sorted(m(rng.choices(ratios, k=len(ratios))) for _ in range(2000))
    print(f"[{where}] first start's extra time: {m(first) - m(later):.0f} ms "
          f"(first start against later starts: ratio {m(first) / m(later):.2f}x); "
          f"later starts against the thin book: ratio {m(warm) / m(thin_times):.2f}x, "
          f"paired {m(ratios):.3f}x (95 % interval {medians[50]:.3f}-{medians[1949]:.3f})")


def main():
    fb_dir, thin, standalone, home, runs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
    fb = os.path.join(fb_dir, "Xvfb_screen0")
    cache = os.path.join(home, ".cache")
    runtimes = os.path.join(cache, "vellumex")  # only the runtimes: Qt's own caches stay
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_CACHE_HOME=cache)
    # Every core, then two as a small machine has (the launcher unpacks on
    # the cores it may run on).
    measure(thin, standalone, env, fb, runtimes, runs, None)
    if (os.cpu_count() or 1) > 2 and shutil.which("taskset"):
        measure(thin, standalone, env, fb, runtimes, runs, "0,1")


if __name__ == "__main__":
    main()
