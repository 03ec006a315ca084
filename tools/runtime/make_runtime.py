#!/usr/bin/env python3
"""Builds the runtime a standalone book carries, from the built reader.

    make_runtime.py --reader READER [--module MODULE]... --out RUNTIME.zip --work DIR

What is carried is computed, never listed by hand: the reader and every
shared library it needs (as the dynamic loader resolves them here, following
DT_NEEDED), with what the modules it carries inside and opens itself need
(the greeting's sound module), the Qt plugins of the Qt modules it links, the web engine's
helper process with its resources and locales, and, when Qt Multimedia is
linked, the GStreamer plugins that play an MP3 greeting. Libraries matching
tools/runtime/system-libraries stay with the system.

The layout, relative to the runtime folder the launcher unpacks:

    vellumex-book           the reader (DT_RPATH $ORIGIN/lib)
    qt.conf                 Qt's paths, relative to the reader
    lib/                    the libraries, lib/gstreamer-1.0/ the GStreamer plugins
    plugins/TYPE/           the Qt plugins
    libexec/                QtWebEngineProcess (and its qt.conf), gst-plugin-scanner
    resources/              the web engine's resources
    translations/qtwebengine_locales/
    manifest.txt            what each file is and which Debian package it came from
    system-libraries.txt    the system libraries the runtime expects, each with
                            the Debian package that held it ("soname<TAB>package")
    system-requirements.txt the oldest C library it runs with ("glibc 2.36")
    .id                     the runtime's identity: a hash of everything above,
                            which the launcher checks against what it unpacks

The archive is a ZIP whose entries are RUNTIME/<path>, each a zstd frame
(ZIP method 93) with a window of 16 MiB (128 MiB for the largest file),
which the launcher decodes several times faster than xz at a similar size;
machine code goes through an x86 call filter first (method
VLX_METHOD_ZSTD_X86, the launcher's own), which makes it compress better. vlxbook copies the entries into a book as they are.
Compressed entries are kept in WORK/zstd-cache by content, so a rebuild
compresses only what changed.
"""

import argparse
import concurrent.futures
import fnmatch
import hashlib
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# Qt plugins, by the Qt module that loads them. Only the plugins of modules
# the reader actually links are carried.
QT_PLUGINS = {
    "libQt6Gui.so.6": [
        "platforms/libqxcb.so",
        "xcbglintegrations/*.so",
        # Wayland: the platform, its shells (xdg-shell), the title bar drawn
        # by the client where the compositor draws none, and the EGL buffers.
        "platforms/libqwayland-*.so",
        "wayland-shell-integration/libxdg-shell.so",
        "wayland-decoration-client/*.so",
        "wayland-graphics-integration-client/libqt-plugin-wayland-egl.so",
        "imageformats/*.so",
        "platforminputcontexts/*.so",
        "iconengines/*.so",
    ],
    "libQt6Network.so.6": ["tls/*.so"],
    "libQt6PrintSupport.so.6": ["printsupport/*.so"],
    "libQt6Multimedia.so.6": ["multimedia/libgstreamermediaplugin.so"],
}

# Libraries the reader opens itself at their first use, which no DT_NEEDED
# names (desktop/LateLibrary).
OPENED_LATER = ["libzip.so.4", "libcups.so.2", "libgio-2.0.so.0"]

# What Qt Multimedia's GStreamer back end needs to play an MP3 file: the
# pipeline (coreelements, playback, typefindfunctions, app), tags, parsing
# and decoding (id3demux, audioparsers, mpg123), conversion (audioconvert,
# audioresample, volume, videoconvertscale) and the sinks (autodetect,
# pulseaudio, alsa).
GST_PLUGINS = [
    "coreelements", "playback", "typefindfunctions", "app",
    "id3demux", "audioparsers", "mpg123",
    "audioconvert", "audioresample", "volume", "videoconvertscale",
    "autodetect", "pulseaudio", "alsa",
]

# Level 19 with a 16 MiB window, and for a file over 64 MiB (the web
# engine's library: 1.1 MB less) level 22 with a 128 MiB window: what the
# launcher's decoders may take, the large one on one decoder at a time
# (tools/launcher/runtime.h). No frame checksum: the launcher hashes every
# file it writes anyway.
ZSTD_OPTIONS = ["-19", "--zstd=wlog=24", "--no-check"]
ZSTD_LARGE_OPTIONS = ["--ultra", "-22", "--zstd=wlog=27", "--no-check"]
ZSTD_LARGE_FROM = 64 << 20
# Read only by the web engine's developer tools, which a book never opens.
LEFT_OUT = {"qtwebengine_devtools_resources.pak"}
ZIP_METHOD_STORE = 0
ZIP_METHOD_ZSTD = 93
ZIP_METHOD_ZSTD_X86 = 0x5A86  # as tools/launcher/runtime.h names it


def fail(message):
    sys.exit("make_runtime: " + message)


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def qt_paths():
    for tool in ("qtpaths6", "/usr/lib/qt6/bin/qtpaths", "qmake6", "/usr/lib/qt6/bin/qmake"):
        try:
            out = run(tool, "-query")
        except (OSError, subprocess.CalledProcessError):
            continue
        paths = dict(line.split(":", 1) for line in out.splitlines() if ":" in line)
        if "QT_INSTALL_PLUGINS" in paths:
            return paths
    fail("cannot ask Qt for its paths (no qtpaths6 or qmake6)")


def load_system_patterns(path):
    with open(path) as f:
        return [line.strip() for line in f if line.strip() and not line.startswith("#")]


class Resolver:
    """Follows DT_NEEDED from the roots, resolving names as ldd does here."""

    def __init__(self, system_patterns):
        self.system_patterns = system_patterns
        self.where = {}  # soname -> path, from ldd
        self.dynamic_cache = {}  # path -> readelf -d
        self.carried = {}  # soname -> real path
        self.system = set()  # system sonames some carried file needs
        self.cache = None  # ldconfig -p, read once

    def is_system(self, soname):
        return any(fnmatch.fnmatchcase(soname, p) for p in self.system_patterns)

    def dynamic(self, path):
        if path not in self.dynamic_cache:
            self.dynamic_cache[path] = run("readelf", "-d", "--wide", path)
        return self.dynamic_cache[path]

    def needed(self, path):
        return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", self.dynamic(path))

    def rpath(self, path):
        m = re.search(r"\((?:RPATH|RUNPATH)\)\s+Library r(?:un)?path: \[([^\]]*)\]", self.dynamic(path))
        return m.group(1) if m else None

    def learn(self, path):
        out = subprocess.run(["ldd", path], capture_output=True, text=True).stdout
        for line in out.splitlines():
            m = re.match(r"\s*(\S+) => (\S+) \(", line)
            if m:
                self.where.setdefault(m.group(1), m.group(2))
            elif "not found" in line:
                name = line.split()[0]
                if not self.is_system(name):
                    fail(f"{path} needs {name}, which is not installed")

    def walk_soname(self, name):
        """Adds a library found as the dynamic linker finds it, and what it needs."""
        if name in self.carried or self.is_system(name):
            return
        if self.cache is None:
            self.cache = run(shutil.which("ldconfig") or "/sbin/ldconfig", "-p")
        m = re.search(r"^\s*" + re.escape(name) + r" \(([^)]*x86-64[^)]*)\) => (\S+)$", self.cache, re.M)
        if not m:
            fail(f"cannot find {name}, which the reader opens")
        real = os.path.realpath(m.group(2))
        self.carried[name] = real
        self.walk(real)

    def walk(self, root):
        """Adds everything root needs; returns nothing."""
        self.learn(root)
        todo = list(self.needed(root))
        while todo:
            name = todo.pop()
            if name in self.carried or name in self.system:
                continue
            if self.is_system(name):
                self.system.add(name)
                continue
            path = self.where.get(name)
            if not path:
                fail(f"cannot resolve {name} (needed below {root})")
            real = os.path.realpath(path)
            self.carried[name] = real
            todo.extend(self.needed(real))


def debian_packages(paths):
    """The Debian package each system file belongs to, as dpkg -S says."""
    def ask(names):
        r = subprocess.run(["dpkg", "-S", *names], capture_output=True, text=True)
        found = {}
        for line in r.stdout.splitlines():
            pkgs, _, path = line.partition(": ")
            found[path] = pkgs.split(",")[0].split(":")[0].strip()
        return found

    # usrmerge: dpkg may know a file under /lib rather than /usr/lib.
    aliases = {}
    for p in paths:
        for name in (p, os.path.realpath(p)):
            aliases.setdefault(name, p)
            if name.startswith("/usr/lib/"):
                aliases.setdefault(name[4:], p)
    found = ask(sorted(aliases))
    result = {}
    for name, p in aliases.items():
        if name in found:
            result.setdefault(p, found[name])
    return {p: result.get(p, "-") for p in paths}


def glob_dir(base, pattern):
    d, pat = os.path.split(pattern)
    full = os.path.join(base, d)
    if not os.path.isdir(full):
        return []
    return [os.path.join(d, n) for n in sorted(os.listdir(full)) if fnmatch.fnmatchcase(n, pat)]


def collect(reader, system_patterns, modules=()):
    """Returns {runtime path: source path}, the rpath fixes and the resolver."""
    qt = qt_paths()
    resolver = Resolver(system_patterns)
    files = {"vellumex-book": os.path.realpath(reader)}
    executables = {"vellumex-book": "$ORIGIN/lib"}
    resolver.walk(reader)
    # The reader's own modules travel inside it; what they need is carried.
    for module in modules:
        resolver.walk(module)
    for name in OPENED_LATER:
        resolver.walk_soname(name)

    plugin_dir = qt["QT_INSTALL_PLUGINS"]
    for module, patterns in QT_PLUGINS.items():
        if module not in resolver.carried:
            continue
        for pattern in patterns:
            for rel in glob_dir(plugin_dir, pattern):
                src = os.path.join(plugin_dir, rel)
                files["plugins/" + rel] = src
                resolver.walk(src)
    for plugin, package in (("libqxcb.so", "X11"), ("libqwayland-generic.so", "Wayland (qt6-wayland)")):
        if "plugins/platforms/" + plugin not in files:
            fail(f"the Qt platform plugin for {package} is not in {plugin_dir}/platforms")
    # The reader's pictures are SVG: without the icon engine its buttons
    # would be blank.
    if "libQt6Svg.so.6" in resolver.carried and "plugins/iconengines/libqsvgicon.so" not in files:
        fail(f"the SVG icon engine is not in {plugin_dir}/iconengines (install libqt6svg6)")

    if "libQt6WebEngineCore.so.6" in resolver.carried:
        process = os.path.join(qt["QT_INSTALL_LIBEXECS"], "QtWebEngineProcess")
        if not os.path.isfile(process):
            fail(f"{process}: the web engine's helper process is missing")
        files["libexec/QtWebEngineProcess"] = process
        executables["libexec/QtWebEngineProcess"] = "$ORIGIN/../lib"
        resolver.walk(process)
        res = os.path.join(qt["QT_INSTALL_DATA"], "resources")
        locales = os.path.join(qt["QT_INSTALL_TRANSLATIONS"], "qtwebengine_locales")
        for d, dest in ((res, "resources"), (locales, "translations/qtwebengine_locales")):
            names = sorted(os.listdir(d)) if os.path.isdir(d) else []
            if not names:
                fail(f"{d}: the web engine's files are missing")
            for n in names:
                if n not in LEFT_OUT:
                    files[f"{dest}/{n}"] = os.path.join(d, n)

    if "libgstreamer-1.0.so.0" in resolver.carried:
        core = resolver.carried["libgstreamer-1.0.so.0"]
        package = debian_packages([core])[core]
        owned = run("dpkg", "-L", package).split() if package != "-" else []
        scanner = next((p for p in owned if p.endswith("/gst-plugin-scanner")), None)
        if not scanner:
            fail(f"gst-plugin-scanner not found (package {package})")
        files["libexec/gst-plugin-scanner"] = scanner
        executables["libexec/gst-plugin-scanner"] = "$ORIGIN/../lib"
        resolver.walk(scanner)
        gst_dir = os.path.join(os.path.dirname(core), "gstreamer-1.0")
        for name in GST_PLUGINS:
            src = os.path.join(gst_dir, f"libgst{name}.so")
            if not os.path.isfile(src):
                fail(f"{src}: missing GStreamer plugin (install its Debian package)")
            files[f"lib/gstreamer-1.0/libgst{name}.so"] = src
            resolver.walk(src)

    for soname, real in resolver.carried.items():
        files["lib/" + soname] = real
    return files, executables, resolver


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def stage(files, executables, resolver, stage_dir):
    if os.path.exists(stage_dir):
        shutil.rmtree(stage_dir)
    manifest = []
    packages = debian_packages(sorted(set(files.values())))
    packages[files["vellumex-book"]] = "vellumex"
    for rel, src in sorted(files.items()):
        dest = os.path.join(stage_dir, rel)
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        shutil.copyfile(src, dest)
        executable = rel in executables
        os.chmod(dest, 0o755 if executable else 0o644)
        # The executables find the libraries through DT_RPATH, which the
        # loader also uses for everything those libraries load and dlopen;
        # a carried library with its own search path would look elsewhere.
        if rel == "vellumex-book":
            run("strip", "--strip-debug", dest)
        if executable:
            new_rpath = executables[rel]
        elif is_elf(dest) and resolver.rpath(src) is not None:
            to_lib = os.path.relpath("lib", os.path.dirname(rel))
            new_rpath = "$ORIGIN" if to_lib == "." else "$ORIGIN/" + to_lib
        else:
            new_rpath = None
        if new_rpath:
            run("patchelf", "--force-rpath", "--set-rpath", new_rpath, dest)
        manifest.append(f"{rel}\t{packages[src]}\t{src}")

    # One beside the reader, one beside the helper processes in libexec/.
    for folder, prefix in ((stage_dir, "."), (os.path.join(stage_dir, "libexec"), "..")):
        if os.path.isdir(folder):
            with open(os.path.join(folder, "qt.conf"), "w") as f:
                f.write(f"[Paths]\nPrefix = {prefix}\nLibraries = lib\nLibraryExecutables = libexec\n"
                        "Plugins = plugins\nData = .\nTranslations = translations\n")
    with open(os.path.join(stage_dir, "manifest.txt"), "w") as f:
        f.write("# path\tDebian package\tsource\n" + "\n".join(manifest) + "\n")
    # Each with the Debian package that holds it here, so that the launcher
    # can name the package of one a system lacks.
    system = sorted(resolver.system)
    where = {name: resolver.where[name] for name in system if name in resolver.where}
    system_packages = debian_packages(sorted(set(where.values())))
    with open(os.path.join(stage_dir, "system-libraries.txt"), "w") as f:
        f.write("".join(f"{name}\t{system_packages.get(where.get(name), '-')}\n" for name in system))
    # The newest C library any carried file asks for: the launcher checks it
    # first, and says why the book cannot open on an older system.
    newest = (0, 0)
    for rel in files:
        path = os.path.join(stage_dir, rel)
        if is_elf(path):
            for m in re.finditer(r"\(GLIBC_(\d+)\.(\d+)", run("objdump", "-T", path)):
                newest = max(newest, (int(m.group(1)), int(m.group(2))))
    with open(os.path.join(stage_dir, "system-requirements.txt"), "w") as f:
        f.write(f"glibc {newest[0]}.{newest[1]}\n")


def sha256_and_crc32(path):
    h = hashlib.sha256()
    crc = 0
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
            crc = zlib.crc32(chunk, crc)
    return h.hexdigest(), crc


def x86_filter(data):
    """Makes the targets of x86 calls and jumps (E8/E9 and a 32-bit
    displacement within 16 MiB either way) absolute, so that calls to one
    function look alike and compress better; the launcher undoes it
    (UnfilterX86). Whatever follows an E8/E9 byte is skipped, converted or
    not, so the undoing scans the same places."""
    b = bytearray(data)
    end = len(b) - 4
    i = 0
    find = re.compile(rb"[\xe8\xe9]").search
    while True:
        m = find(b, i, end)
        if not m:
            return bytes(b)
        j = m.start()
        if b[j + 4] in (0x00, 0xFF):
            v = (int.from_bytes(b[j + 1:j + 5], "little") + j + 5) & 0x1FFFFFF
            if v & 0x1000000:
                v |= 0xFE000000
            b[j + 1:j + 5] = v.to_bytes(4, "little")
        i = j + 5


def compress(path, digest, cache_dir):
    """The zstd frame of the file and its ZIP method, from the cache when it
    was made before."""
    elf = is_elf(path)
    method = ZIP_METHOD_ZSTD_X86 if elf else ZIP_METHOD_ZSTD
    large = os.path.getsize(path) > ZSTD_LARGE_FROM
    options = ZSTD_LARGE_OPTIONS if large else ZSTD_OPTIONS
    tag = hashlib.sha256(" ".join(options + [str(method)]).encode()).hexdigest()[:8]
    cached = os.path.join(cache_dir, f"{digest}-{tag}.zst")
    if not os.path.exists(cached):
        threads = "0" if large else "1"
        tmp = f"{cached}.{os.getpid()}.tmp"
        source = path
        if elf:
            source = tmp + ".x86"
            with open(path, "rb") as f, open(source, "wb") as out:
                out.write(x86_filter(f.read()))
        try:
            subprocess.run(["zstd", "-q", "-f", f"-T{threads}", *options, source, "-o", tmp], check=True)
        finally:
            if elf:
                os.unlink(source)
        os.replace(tmp, cached)
    return cached, method


DOS_DATE = (1 << 5) | 1  # 1980-01-01, so the archive depends on the contents only


def write_zip(out_path, entries):
    """entries: (name, mode, method, crc, size, data path or bytes)."""
    tmp = out_path + ".tmp"
    central = bytearray()
    with open(tmp, "wb") as out:
        for name, mode, method, crc, size, data in entries:
            raw = name.encode("ascii")
            offset = out.tell()
            csize = len(data) if isinstance(data, bytes) else os.path.getsize(data)
            needed = 10 if method in (ZIP_METHOD_STORE, 8) else 63
            out.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, needed, 0, method, 0, DOS_DATE,
                                  crc, csize, size, len(raw), 0))
            out.write(raw)
            if isinstance(data, bytes):
                out.write(data)
            else:
                with open(data, "rb") as f:
                    shutil.copyfileobj(f, out, 1 << 20)
            central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (3 << 8) | 63, needed, 0, method,
                                   0, DOS_DATE, crc, csize, size, len(raw), 0, 0, 0, 0,
                                   (stat.S_IFREG | mode) << 16, offset)
            central += raw
        cd_offset = out.tell()
        out.write(central)
        out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries),
                              len(central), cd_offset, 0))
        if out.tell() >= 1 << 32:
            fail("the runtime is larger than a ZIP without ZIP64 can hold")
    os.replace(tmp, out_path)


def pack(stage_dir, out_path, cache_dir):
    os.makedirs(cache_dir, exist_ok=True)
    rels = []
    for d, _, names in os.walk(stage_dir):
        for n in names:
            rels.append(os.path.relpath(os.path.join(d, n), stage_dir))
    rels.sort()

    def prepare(rel):
        path = os.path.join(stage_dir, rel)
        # The launcher takes no mode but these two and gives each file
        # exactly its own, whatever the umask the files were written with.
        mode = 0o755 if os.stat(path).st_mode & stat.S_IXUSR else 0o644
        digest, crc = sha256_and_crc32(path)
        size = os.path.getsize(path)
        packed, method = compress(path, digest, cache_dir)
        if os.path.getsize(packed) < size:
            data = packed
        else:  # tiny files: stored (the launcher reads some of them so)
            with open(path, "rb") as f:
                data, method = f.read(), ZIP_METHOD_STORE
        return rel, mode, digest, size, crc, data, method

    workers = max(1, (os.cpu_count() or 2) // 2)
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        prepared = list(pool.map(prepare, rels))
    # Keep only what this runtime uses: every build of the reader adds one.
    used = {os.path.basename(p[5]) for p in prepared if isinstance(p[5], str)}
    for name in os.listdir(cache_dir):
        if name not in used:
            os.unlink(os.path.join(cache_dir, name))

    identity = hashlib.sha256()
    for rel, mode, digest, size, *_ in prepared:
        identity.update(f"{rel}\0{mode:o}\0{size}\0{digest}\n".encode())
    runtime_id = identity.hexdigest()[:24]

    entries = [("RUNTIME/" + rel, mode, method, crc, size, data)
               for rel, mode, digest, size, crc, data, method in prepared]
    id_bytes = (runtime_id + "\n").encode()
    entries.append(("RUNTIME/.id", 0o644, ZIP_METHOD_STORE, zlib.crc32(id_bytes), len(id_bytes), id_bytes))
    write_zip(out_path, entries)
    return runtime_id, sum(e[4] for e in entries)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--reader", required=True, help="the built reader")
    ap.add_argument("--module", action="append", default=[],
                    help="a module the reader carries inside and opens itself (its needs are carried)")
    ap.add_argument("--out", required=True, help="the runtime archive to write")
    ap.add_argument("--work", required=True, help="a folder for the staged files and the cache")
    ap.add_argument("--system-libraries", default=os.path.join(HERE, "system-libraries"))
    a = ap.parse_args()
    for tool in ("readelf", "objdump", "patchelf", "strip", "zstd", "ldd", "dpkg"):
        if not shutil.which(tool):
            fail(f"{tool} is needed (Debian packages binutils, patchelf, zstd, libc-bin, dpkg)")
    files, executables, resolver = collect(a.reader, load_system_patterns(a.system_libraries), a.module)
    stage_dir = os.path.join(a.work, "stage")
    stage(files, executables, resolver, stage_dir)
    runtime_id, size = pack(stage_dir, a.out, os.path.join(a.work, "zstd-cache"))
    print(f"runtime {runtime_id}: {len(files)} files, {size / 1e6:.1f} MB unpacked, "
          f"{os.path.getsize(a.out) / 1e6:.1f} MB packed -> {a.out}")


if __name__ == "__main__":
    main()
