#!/usr/bin/env bash
# The standalone sample book against the thin one: sizes, the first start's
# extra time for unpacking the runtime, and later starts' time to the first
# page (watched on the X server's frame buffer).
#   bench/standalone/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-${VLX_BUILD:-$root/build}}
runs=${2:-7}
cmake --build "$build" --target examples examples_standalone >/dev/null
thin=$build/examples/SampleBook
standalone=$build/examples/SampleBook-standalone

work=$(mktemp -d)
trap 'kill "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
home=$work/home
mkdir -p "$home/.config/Vellumex" "$work/fb"
printf '[Name]\nValue=Tester\n' >"$home/.config/Vellumex/Vellumex.conf"

mb() { python3 -c "import os, sys; print(f'{os.path.getsize(sys.argv[1]) / 1e6:.1f} MB')" "$1"; }
unpacked=$(python3 -c '
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
size = sum(i.file_size for i in z.infolist() if i.filename.startswith("RUNTIME/"))
print(f"{size / 1e6:.0f} MB")' "$standalone")
echo "sizes: thin book $(mb "$thin"), standalone book $(mb "$standalone") (runtime unpacked: $unpacked)"

# A private X server whose screen is a file (black until a book shows).
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -br -nolisten tcp -auth /dev/null -fbdir "$work/fb" \
  3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 30 num <"$work/display" || { cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$num
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
python3 "$here/first_page.py" "$work/fb" "$thin" "$standalone" "$home" "$runs"
