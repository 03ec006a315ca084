#!/usr/bin/env bash
# A standalone book that starts itself anew (the web-site button pressed a
# second time) starts the book again, through its launcher, and not the
# runtime's bare reader, which would have no pages. Before, its greeting's
# window finds Qt Multimedia in the runtime. Runs under
# scripts/with-xvfb (a 1280x1024 screen).
#
#   restart_e2e.sh BOOK WORK
set -euo pipefail

book=$(realpath "$1")
work=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
fail() {
  echo "FAILED: $*" >&2
  xwd -root -silent >"$work/failure.xwd" 2>/dev/null &&
    python3 "$here/screen.py" png "$work/failure.xwd" "$work/failure.png" && echo "the screen: $work/failure.png" >&2
  tail -n 20 "$work/book.log" >&2 || true
  exit 1
}
for tool in xdotool xwd python3 convert; do command -v "$tool" >/dev/null || fail "needs $tool"; done

rm -rf "$work"
mkdir -p "$work/home/.config/Vellumex"
printf '[Name]\nValue=Tester\n' >"$work/home/.config/Vellumex/Vellumex.conf"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache
runtimes=$XDG_CACHE_HOME/vellumex

wait_page() {
  for _ in $(seq 300); do
    xwd -root -silent >"$work/screen.xwd" 2>/dev/null && python3 "$here/screen.py" page "$work/screen.xwd" && return 0
    sleep 0.2
  done
  return 1
}

# The books running from the runtime: the launcher (the book itself) whose
# child is the runtime's reader, on the book.
readers() {
  local p exe parent
  for p in /proc/[0-9]*; do
    exe=$(readlink "$p/exe" 2>/dev/null) || continue
    [[ "$exe" == "$runtimes"/runtime-*/vellumex-book ]] || continue
    [ "$(tr '\0' '\n' <"$p/cmdline" 2>/dev/null | head -n 1)" = "$book" ] || continue
    parent=$(awk '{print $4}' "$p/stat" 2>/dev/null) || continue
    [ "$(readlink "/proc/$parent/exe" 2>/dev/null)" = "$book" ] && echo "$parent"
  done
  return 0
}

"$book" >"$work/book.log" 2>&1 &
first=$!
wait_page || fail "the book showed no first page"
[ "$(readers)" = "$first" ] || fail "the book is not running from its runtime"
# The reader has told its launcher it is up: it has closed the start pipe
# (whose other end the launcher reads), which went to none of its helper
# processes.
reader=$(pgrep -P "$first" -x vellumex-book || true)
[ -n "$reader" ] || fail "no reader below the launcher"
tr '\0' '\n' <"/proc/$reader/environ" | grep -q '^VELLUMEX_STARTED_FD=[0-9]' || fail "the launcher named no start pipe"
# Its end in the launcher: the one pipe it opened itself (closed on exec),
# not one it inherited.
start_pipe=$(for fd in /proc/"$first"/fd/*; do
  n=${fd##*/} link=$(readlink "$fd")
  flags=$(awk '/^flags:/ { print $2 }' "/proc/$first/fdinfo/$n")
  [ "$n" -gt 2 ] && [[ "$link" == pipe:* ]] && (((8#$flags) & 8#2000000)) && echo "$link"
done)
[ "$(wc -w <<<"$start_pipe")" -eq 1 ] || fail "the launcher holds no start pipe (or more): $start_pipe"
holding() { for fd in /proc/"$1"/fd/*; do [ "$(readlink "$fd" 2>/dev/null)" = "$start_pipe" ] && return 0; done; return 1; }
for _ in $(seq 100); do holding "$reader" || break; sleep 0.1; done
holding "$reader" && fail "the reader did not say it is up"
for helper in $(pgrep -P "$reader" || true); do
  holding "$helper" && fail "a helper process of the reader got the start pipe"
  tr '\0' '\n' <"/proc/$helper/environ" | grep -q '^VELLUMEX_STARTED_FD=' && fail "a helper process got the start pipe's name"
done

# A tool-bar button, found by its picture's colour (R G B) on the last screen.
button() {
  python3 - "$work/screen.xwd" "$here" "$@" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
import screen
s = screen.Screen(sys.argv[1])
colour = tuple(int(v) for v in sys.argv[3:6])
hits = [(x, y) for y in range(40, 1000) for x in range(0, 100)
        if all(abs(a - b) <= 12 for a, b in zip(s.rgb(x, y), colour))]
if len(hits) < 20:
    sys.exit("no such button on the screen")
print(sum(x for x, _ in hits) // len(hits), sum(y for _, y in hits) // len(hits))
PY
}

# The greeting's window opens its recording with the sound module the reader
# carries, which needs Qt Multimedia: from the runtime, as every library of
# the reader, though this system has its own.
read -r gx gy < <(button 122 74 150) || fail "the greeting's button is not on the screen"
xdotool mousemove "$gx" "$gy" click 1
multimedia=
for _ in $(seq 100); do
  multimedia=$(awk '$6 ~ /libQt6Multimedia/ { print $6 }' "/proc/$reader/maps" | sort -u)
  [ -n "$multimedia" ] && break
  sleep 0.1
done
[ -n "$multimedia" ] || fail "the greeting's window loaded no Qt Multimedia"
[[ "$multimedia" == "$runtimes"/runtime-*/lib/libQt6Multimedia.so.6 ]] ||
  fail "Qt Multimedia came from elsewhere than the runtime: $multimedia"
grep -q "memfd:vellumex-sound" "/proc/$reader/maps" || fail "the sound module is not the one the reader carries"
xdotool key Escape

# The web-site button.
read -r bx by < <(button 40 127 144) || fail "the web-site button is not on the screen"

# Pressed once it shows the author's site, pressed again the book starts anew.
xdotool mousemove "$bx" "$by" click 1
sleep 2
xdotool mousemove "$bx" "$by" click 1
status=0
for _ in $(seq 300); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
wait "$first" || status=$?
[ "$status" -eq 0 ] || fail "the first instance did not close cleanly ($status)"
second=
for _ in $(seq 300); do
  second=$(readers)
  [ -n "$second" ] && break
  sleep 0.1
done
[ -n "$second" ] || fail "no new instance of the book (started: the bare reader?)"
wait_page || fail "the new instance showed no first page"
python3 "$here/screen.py" png "$work/screen.xwd" "$work/restarted.png"
kill -TERM "$second"
for _ in $(seq 300); do kill -0 "$second" 2>/dev/null || break; sleep 0.1; done
kill -0 "$second" 2>/dev/null && fail "the new instance did not close on SIGTERM"
left=$(cd "$XDG_DATA_HOME/vellumex" 2>/dev/null && ls -A | grep -E '^\..*temp$' || true)
[ -z "$left" ] || fail "left unpacked: $left"
echo "PASSED: the book started anew from its runtime as itself ($work/restarted.png)"
