#!/usr/bin/env bash
# The sample book on a large screen at twice the scale (run inside
# scripts/with-xvfb with VLX_XVFB_SCREEN=3840x2160x24 and QT_SCALE_FACTOR=2):
# the tool-bar and greeting buttons' pictures on the screen are as sharp as
# their SVG sources rendered at the screen's pixels by librsvg, not small
# pictures scaled up.
set -euo pipefail
book=$1
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
work=$(mktemp -d /tmp/vlx-scale-e2e-XXXXXX)
cleanup() {
  [ -n "${book_pid:-}" ] && kill "$book_pid" 2>/dev/null && wait "$book_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
[ "${QT_SCALE_FACTOR:-}" = 2 ] || fail "run with QT_SCALE_FACTOR=2"

mkdir -p "$work/config/Vellumex"
printf '[Name]\nValue=Tester\n' >"$work/config/Vellumex/Vellumex.conf"
HOME=$work XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache \
  QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu "$book" >"$work/book.log" 2>&1 &
book_pid=$!
for _ in $(seq 120); do
  xdotool search --onlyvisible --name "Путеводитель" >/dev/null 2>&1 && break
  sleep 0.5
done
sleep 3  # drawn

# Where the picture of the picture button at (x, y) of the window (in the
# window's pixels, 49 x 49 with a 45 x 45 picture) is on the screen, found
# near its place; its difference from the SVG drawn at 90 x 90 on the
# panel's colour (ImageMagick's mean absolute error, 0 to 1).
difference() {
  local svg=$1 x=$2 y=$3 background=$4
  import -window root "$work/screen.png"
  convert "$work/screen.png" -crop "110x110+$((x * 2 - 6))+$((y * 2 - 6))" +repage "$work/part.png"
  rsvg-convert -w 90 -h 90 -b "$background" -o "$work/reference.png" "$svg"
  compare -metric MAE -subimage-search "$work/part.png" "$work/reference.png" null: 2>&1 |
    sed -n 's/.*(\([0-9.e+-]*\)).*/\1/p' | head -n 1
  true
}
check() {
  local what=$1 value
  value=$(difference "${@:2}" || true)
  echo "$what: $value"
  [ -n "$value" ] || fail "$what: not compared"
  awk -v v="$value" 'BEGIN { exit !(v < 0.01) }' || fail "$what: not as sharp as its SVG (mean difference $value)"
}
# The tool bar: the left panel at 2, 49; the author button 5, 45 in it.
check "author button" "$src/mainwin/icons/authorbut.svg" $((2 + 5)) $((49 + 45)) white
check "notes button" "$src/mainwin/icons/memobut.svg" $((2 + 5)) $((49 + 45 + 56 * 2)) white
echo "PASSED"
