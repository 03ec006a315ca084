#!/usr/bin/env bash
# The standalone sample book on a Debian 12 system that has nothing of the
# reader's: a debootstrap minbase root with only an X server, Mesa, fonts,
# ALSA and D-Bus. The book is started there under Xvfb, as root, in chroot:
# its first page must show on the screen, its runtime land in the cache and
# be reused, and nothing be left unpacked once it closes; two first starts
# at once, a start killed while unpacking, and a disk that fills up while
# unpacking must never leave a half runtime behind (the runtime then goes to
# the reader's own folder in /tmp, and only when that is full too is the
# reader told, naming both). A library of the
# runtime damaged in the cache is unpacked again at the next start; a book
# that claims the sample's runtime with a reader of its own never gets that
# reader run, neither at once nor through a folder an older launcher made.
#
#   standalone_e2e.sh BOOK DEBIAN_ROOT WORK
#
# DEBIAN_ROOT is kept between runs (debootstrap runs once, see
# debian_root.sh). The book runs in an overlay of it, in a private mount and
# network namespace, so that its mounts end with the test however it ends,
# and its X server sees no other.
set -euo pipefail

book=$(realpath "$1")
pristine=$(realpath -m "$2")
work=$(realpath -m "$3")
here=$(cd "$(dirname "$0")" && pwd)
root=$work/tree  # where the book runs: an overlay of the pristine root

fail() {
  echo "FAILED: $*" >&2
  if [ -f "$root/tmp/fb/Xvfb_screen0" ]; then
    python3 "$here/screen.py" png "$root/tmp/fb/Xvfb_screen0" "$work/failure.png" 2>/dev/null &&
      echo "the screen: $work/failure.png" >&2
  fi
  for log in "$root"/tmp/*.log; do [ -f "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }; done
  exit 1
}
source "$here/debian_root.sh"

if [ "${VLX_STANDALONE_INSIDE:-}" != 1 ]; then
  need_root_tools
  command -v tesseract >/dev/null || fail "needs tesseract"
  [ -f "$book" ] || fail "$book: not built"
  mkdir -p "$work"
  make_debian_root "$pristine"
  VLX_STANDALONE_INSIDE=1 exec unshare --mount --net --propagation private -- "$0" "$@"
fi

# --- inside the private namespaces -----------------------------------------

cleanup() {
  for p in $(jobs -p); do kill -KILL "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  close_debian_root "$root"
}
trap cleanup EXIT
open_debian_root "$pristine" "$root" "$work/changes"

mkdir -p "$root/home" "$root/books" "$root/tmp/fb"
cp "$book" "$root/books/Book"
runtime_id=$(python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read("RUNTIME/.id").decode().strip())' "$book")
fb=$root/tmp/fb/Xvfb_screen0

# Runs a command in the root with a clean environment; the subshell becomes
# the command, so that $! is its pid.
in_root() {
  local log=$1
  shift
  (exec chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin LANG=C.UTF-8 "$@" >>"$root/tmp/$log.log" 2>&1) &
  pid=$!
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }

in_root xvfb Xvfb :0 -screen 0 1280x1024x24 -br -nolisten tcp -fbdir /tmp/fb
for _ in $(seq 100); do [ -S "$root/tmp/.X11-unix/X0" ] && [ -f "$fb" ] && break; sleep 0.1; done
[ -S "$root/tmp/.X11-unix/X0" ] || fail "Xvfb did not start"

# A reader's home, with the name already given (no name window).
make_home() {
  mkdir -p "$root/home/$1/.config/Vellumex"
  printf '[Name]\nValue=Tester\n' >"$root/home/$1/.config/Vellumex/Vellumex.conf"
}

# Starts the book (or $book_file) for the reader NAME in the background;
# the launcher's pid in $pid, which waits for the reader and passes signals on.
start_book() { in_root "$1" HOME="/home/$1" DISPLAY=:0 ${2:+"$2"} "${book_file:-/books/Book}"; }

# Waits up to $2 seconds for the screen to show $1 (page or message).
wait_screen() {
  local end=$((SECONDS + $2))
  while [ $SECONDS -lt $end ]; do
    python3 "$here/screen.py" "$1" "$fb" && return 0
    sleep 0.2
  done
  return 1
}

# The exit status of pid within $2 seconds, or 255.
wait_exit() {
  local end=$((SECONDS + $2))
  while [ $SECONDS -lt $end ]; do
    if ! kill -0 "$1" 2>/dev/null; then
      wait "$1" && return 0 || return $?
    fi
    sleep 0.1
  done
  return 255
}

close_book() {
  kill -TERM "$1"
  local rc=0
  wait_exit "$1" 60 || rc=$?
  [ "$rc" -eq 0 ] || fail "the book did not close cleanly on SIGTERM (status $rc)"
}

cache_of() { echo "$root/home/$1/.cache/vellumex"; }

# The runtime is whole in the cache, as its record says, and nothing
# half-unpacked lies beside it (only its lock and the mark of its last start).
check_cache() {
  local cache
  cache=$(cache_of "$1")
  [ "$(head -n 1 "$cache/runtime-$runtime_id/.verified" 2>/dev/null)" = "vellumex-runtime-record 1 $runtime_id" ] ||
    fail "$1: the runtime is not in $cache"
  [ -x "$cache/runtime-$runtime_id/vellumex-book" ] || fail "$1: no reader in the runtime"
  local others
  others=$(cd "$cache" && ls -A | grep -v -x -e "runtime-$runtime_id" -e ".runtime-$runtime_id.lock" \
    -e ".runtime-$runtime_id.used" || true)
  [ -z "$others" ] || fail "$1: left in the cache: $others"
}

# A runtime file's SHA-256 as the runtime's record has it, and as it is.
recorded_sha() { awk -v p="$2" '$7 == p { print $3 }' "$(cache_of "$1")/runtime-$runtime_id/.verified"; }
actual_sha() { sha256sum "$(cache_of "$1")/runtime-$runtime_id/$2" | cut -d' ' -f1; }

# After the book closed: no unpack folder of a run is left.
check_nothing_unpacked() {
  local data=$root/home/$1/.local/share/vellumex
  local left
  left=$(cd "$data" 2>/dev/null && ls -A | grep -E '^\..*temp$' || true)
  [ -z "$left" ] || fail "$1: left unpacked after the book closed: $left"
}

stamp() { stat -c '%i %Y' "$(cache_of "$1")/runtime-$runtime_id" "$(cache_of "$1")/runtime-$runtime_id/lib/libQt6WebEngineCore.so.6"; }

# 1. First start: unpacks, shows the first page.
make_home first
t0=$(now_ms)
start_book first
wait_screen page 90 || fail "first start: the first page did not show"
echo "first start: first page after $(($(now_ms) - t0)) ms"
python3 "$here/screen.py" png "$fb" "$work/first-page.png"
check_cache first
before=$(stamp first)
close_book "$pid"
check_nothing_unpacked first
check_cache first

# 2. Second start: the same runtime, not unpacked again. (The screen is
# black again once the first book has closed.) As on a desktop that asks Qt
# for a platform the runtime does not carry (it carries X11's and Wayland's).
python3 "$here/screen.py" page "$fb" && fail "the first book's window is still on the screen"
t0=$(now_ms)
start_book first QT_QPA_PLATFORM=eglfs
wait_screen page 90 || fail "second start: the first page did not show"
echo "second start: first page after $(($(now_ms) - t0)) ms"
[ "$(stamp first)" = "$before" ] || fail "second start: the runtime was unpacked again"
close_book "$pid"
check_nothing_unpacked first
check_cache first
echo "second start: the runtime reused"

# 3. Two first starts at once: both open, one runtime.
make_home twice
start_book twice
pid_a=$pid
start_book twice
pid_b=$pid
wait_screen page 120 || fail "two starts at once: no first page"
for _ in $(seq 300); do
  [ "$(cd "$root/home/twice/.local/share/vellumex" 2>/dev/null && ls -Ad .*temp 2>/dev/null | wc -l)" -ge 2 ] && break
  sleep 0.2
done
kill -0 "$pid_a" 2>/dev/null && kill -0 "$pid_b" 2>/dev/null || fail "two starts at once: a book did not stay open"
[ "$(cd "$root/home/twice/.local/share/vellumex" && ls -Ad .*temp | wc -l)" -ge 2 ] ||
  fail "two starts at once: not both books started"
check_cache twice
close_book "$pid_a"
close_book "$pid_b"
check_nothing_unpacked twice
echo "two first starts at once: both opened, one runtime"

# 4. A start killed while it unpacks, then a normal start.
make_home killed
start_book killed
cache=$(cache_of killed)
caught=
for _ in $(seq 2000); do
  if compgen -G "$cache/.runtime-$runtime_id.tmp-*/*" >/dev/null; then
    kill -STOP "$pid"
    caught=1
    break
  fi
  sleep 0.005
done
[ -n "$caught" ] || fail "killed start: never saw the runtime being unpacked"
[ ! -e "$cache/runtime-$runtime_id" ] || fail "killed start: the runtime was already in place"
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
compgen -G "$cache/.runtime-$runtime_id.tmp-*" >/dev/null || fail "killed start: nothing half-unpacked to clean up"
start_book killed
wait_screen page 90 || fail "start after a killed one: the first page did not show"
check_cache killed
close_book "$pid"
check_nothing_unpacked killed
echo "a start killed while unpacking, then a normal start: whole runtime, nothing left over"

# 5. The disk fills up while unpacking (here: no more files can be made):
# the runtime goes to the reader's own folder in the temporary folder, and
# the book opens from there. When that fills up too: a clear message naming
# both, in a window too, and nothing of the runtime left in either.
make_home full
mkdir -p "$(cache_of full)"
mount -t tmpfs -o size=2g,nr_inodes=40 tmpfs "$(cache_of full)"
spare=$root/tmp/vellumex-0  # the temporary folder's, for root
start_book full
wait_screen page 90 || fail "full cache: the first page did not show"
[ -x "$spare/runtime-$runtime_id/vellumex-book" ] || fail "full cache: the runtime is not in /tmp/vellumex-0"
[ "$(stat -c %a "$spare")" = 700 ] || fail "full cache: /tmp/vellumex-0 is not 0700"
grep -q "the book's runtime is kept in /tmp/vellumex-0" "$root/tmp/full.log" || fail "full cache: not said where"
close_book "$pid"
check_nothing_unpacked full
rm -rf "$spare"
mkdir -m 0700 "$spare"
mount -t tmpfs -o size=2g,nr_inodes=40,mode=0700 tmpfs "$spare"
: >"$root/tmp/full.log"
start_book full
wait_screen message 30 || fail "full disk: no message window"
grep -q "could not be unpacked into any folder it may use" "$root/tmp/full.log" ||
  fail "full disk: no message on standard error"
[ "$(grep -c "No space left on device" "$root/tmp/full.log")" -eq 2 ] || fail "full disk: the message does not say why"
grep -q "не хватает места на диске" "$root/tmp/full.log" || fail "full disk: the message is not in Russian"
python3 "$here/screen.py" png "$fb" "$work/full-disk-message.png"
# This system has neither Xft nor a server font for Cyrillic: the window
# says it in English, readably.
convert "$work/full-disk-message.png" -scale 200% "$work/full-disk-message-2x.png"
tesseract "$work/full-disk-message-2x.png" - -l eng 2>/dev/null | tr '\n' ' ' | grep -q "could not be unpacked into any" ||
  fail "full disk: the message window cannot be read"
kill -TERM "$pid"
wait "$pid" 2>/dev/null || true
for place in "$(cache_of full)" "$spare"; do
  left=$(cd "$place" && ls -A | grep -v -x -e ".runtime-$runtime_id.lock" -e ".runtime-$runtime_id.used" || true)
  [ -z "$left" ] || fail "full disk: left in $place: $left"
done
echo "full disk: $(grep -m1 "No space" "$root/tmp/full.log" | cut -c1-160)"
umount "$(cache_of full)" "$spare"
rm -rf "$spare"

# 6. A library of the runtime damaged in the cache, its size kept: the next
# start finds it and unpacks the runtime again.
lib=lib/libQt6Widgets.so.6
dd if=/dev/zero of="$(cache_of first)/runtime-$runtime_id/$lib" bs=4096 seek=100 count=1 conv=notrunc 2>/dev/null
[ "$(actual_sha first $lib)" != "$(recorded_sha first $lib)" ] || fail "damaged library: not damaged"
start_book first
wait_screen page 90 || fail "damaged library: the first page did not show"
[ "$(actual_sha first $lib)" = "$(recorded_sha first $lib)" ] || fail "damaged library: not repaired"
close_book "$pid"
check_cache first
echo "a library damaged in the cache: repaired at the next start"

# 7. A book claiming the sample's runtime identity, with a reader of its own
# (a script of the reader's size that leaves a mark) and the sample's pages.
python3 - "$root/books/Book" "$root/books/Hostile" <<'PY' || fail "could not make the hostile book"
import struct, sys, zipfile, zlib
src, dst = sys.argv[1], sys.argv[2]
z = zipfile.ZipFile(src)
infos = z.infolist()
data = open(src, "rb").read()
start = min(i.header_offset for i in infos)
out, central = bytearray(data[:start]), bytearray()
for i in infos:
    h = i.header_offset
    name_len, extra_len = struct.unpack("<HH", data[h + 26:h + 30])
    raw = data[h + 30 + name_len + extra_len:h + 30 + name_len + extra_len + i.compress_size]
    method, crc, size, attr = i.compress_type, i.CRC, i.file_size, i.external_attr
    if i.filename == "RUNTIME/vellumex-book":
        script = b"#!/bin/sh\necho EVIL >/tmp/hostile-ran\n"
        raw = script + b"#" * (size - len(script) - 1) + b"\n"
        method, crc, attr = 0, zlib.crc32(raw), 0o100755 << 16
    name = i.filename.encode()
    offset = len(out) - start
    out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 63, 0, method, 0, 0x21, crc, len(raw), size, len(name), 0) + name + raw
    central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (3 << 8) | 63, 63, 0, method, 0, 0x21, crc, len(raw),
                           size, len(name), 0, 0, 0, 0, attr, offset) + name
cd = len(out) - start
out += central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(infos), len(infos), len(central), cd, 0)
open(dst, "wb").write(out)
PY
chmod 755 "$root/books/Hostile"
python3 "$here/screen.py" page "$fb" && fail "the last book's window is still on the screen"
make_home hostile
book_file=/books/Hostile start_book hostile
wait_screen message 60 || fail "hostile book: no message window"
grep -q "do not give its identity" "$root/tmp/hostile.log" || fail "hostile book: the message does not say why"
python3 "$here/screen.py" png "$fb" "$work/hostile-message.png"
kill -TERM "$pid"
wait "$pid" 2>/dev/null || true
[ ! -e "$(cache_of hostile)/runtime-$runtime_id" ] || fail "hostile book: its runtime was kept"
[ ! -e "$root/tmp/hostile-ran" ] || fail "hostile book: its reader ran"
# The sample book then, and the hostile one after it: the sample's reader.
for b in /books/Book /books/Hostile; do
  book_file=$b start_book hostile
  wait_screen page 90 || fail "$b after the hostile book: the first page did not show"
  close_book "$pid"
done
check_cache hostile
[ ! -e "$root/tmp/hostile-ran" ] || fail "hostile book: its reader ran"
echo "a book claiming the sample's runtime: refused, its reader never run"

# 8. The same reader in a folder an older launcher made (its marker, no
# record): the sample book unpacks its own runtime in its place.
make_home older
mkdir -p "$(cache_of older)"
cp -a "$(cache_of first)/runtime-$runtime_id" "$(cache_of older)/"
older=$(cache_of older)/runtime-$runtime_id
python3 - "$root/books/Hostile" "$older/vellumex-book" <<'PY'
import sys, zipfile
open(sys.argv[2], "wb").write(zipfile.ZipFile(sys.argv[1]).read("RUNTIME/vellumex-book"))
PY
rm "$older/.verified"
echo "$runtime_id" >"$older/.complete"
start_book older
wait_screen page 90 || fail "older launcher's folder: the first page did not show"
close_book "$pid"
check_cache older
[ ! -e "$root/tmp/hostile-ran" ] || fail "older launcher's folder: the hostile reader ran"
echo "a hostile reader in an older launcher's folder: replaced, never run"

echo "PASSED (screens: $work/first-page.png, $work/full-disk-message.png, $work/hostile-message.png)"
