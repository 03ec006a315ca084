#!/usr/bin/env bash
# A standalone book that starts itself anew (the web-site button pressed a
# second time) starts the book again, through its launcher, and not the
# runtime's bare reader, which would have no pages. Runs under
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

# The books running from the runtime (the reader the launcher became).
readers() {
  local p exe
  for p in /proc/[0-9]*; do
    exe=$(readlink "$p/exe" 2>/dev/null) || continue
    [[ "$exe" == "$runtimes"/runtime-*/vellumex-book ]] || continue
    [ "$(tr '\0' '\n' <"$p/cmdline" 2>/dev/null | head -n 1)" = "$book" ] && echo "${p#/proc/}"
  done
  return 0
}

"$book" >"$work/book.log" 2>&1 &
first=$!
wait_page || fail "the book showed no first page"
[ "$(readers)" = "$first" ] || fail "the book is not running from its runtime"

# The web-site button, found by its picture's colour in the tool bar.
read -r bx by < <(python3 - "$work/screen.xwd" "$here" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
import screen
s = screen.Screen(sys.argv[1])
teal = (40, 127, 144)
hits = [(x, y) for y in range(40, 1000) for x in range(0, 100)
        if all(abs(a - b) <= 12 for a, b in zip(s.rgb(x, y), teal))]
if len(hits) < 20:
    sys.exit("no web-site button on the screen")
print(sum(x for x, _ in hits) // len(hits), sum(y for _, y in hits) // len(hits))
PY
) || fail "the web-site button is not on the screen"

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
