#!/usr/bin/env bash
# The Debian packages on a minimal Debian 12 system: `apt install` of
# vellumex_*.deb brings everything a thin book needs and puts vlxbook on
# the PATH; a thin book built there with the installed vlxbook shows its
# first page; with vellumex-standalone installed too, the installed vlxbook
# builds standalone books.
#
#   package_e2e.sh BUILD SAMPLE_SOURCE DEBIAN_ROOT WORK
#
# apt downloads from the mirror the root was made from; what it downloads
# is kept in WORK/apt-archives for the next run.
set -euo pipefail

build=$(realpath "$1")
sample=$(realpath "$2")
pristine=$(realpath -m "$3")
work=$(realpath -m "$4")
here=$(cd "$(dirname "$0")" && pwd)
root=$work/tree

fail() {
  echo "FAILED: $*" >&2
  for log in "$root"/tmp/*.log; do [ -f "$log" ] && { echo "--- $log" >&2; tail -n 30 "$log" >&2; }; done
  exit 1
}
source "$here/debian_root.sh"

if [ "${VLX_PACKAGE_INSIDE:-}" != 1 ]; then
  need_root_tools
  command -v cpack >/dev/null || fail "needs cpack"
  mkdir -p "$work"
  rm -rf "$work/debs"
  (cd "$build" && cpack -B "$work/debs" >"$work/cpack.log" 2>&1) || { tail -n 30 "$work/cpack.log" >&2; fail "cpack failed"; }
  reader_deb=$(ls "$work"/debs/vellumex_*.deb)
  standalone_deb=$(ls "$work"/debs/vellumex-standalone_*.deb)
  depends=$(dpkg-deb -f "$reader_deb" Depends)
  for lib in libqt6webenginewidgets6 libqt6webenginecore6 libzip4 libc6; do
    [[ ",$depends" == *", $lib "* || ",$depends" == *",$lib "* ]] || fail "the package does not depend on $lib: $depends"
  done
  contents=$(dpkg-deb -c "$reader_deb" | awk '{print $6}')
  for f in ./usr/bin/vellumex-book ./usr/bin/vlxbook; do
    grep -qx "$f" <<<"$contents" || fail "$f is not in the package"
  done
  make_debian_root "$pristine"
  # A mount namespace of its own, but the network: apt needs it.
  VLX_PACKAGE_INSIDE=1 exec unshare --mount --propagation private -- "$0" "$@"
fi

# --- inside the private mount namespace ------------------------------------

cleanup() {
  for p in $(jobs -p); do kill -KILL "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  close_debian_root "$root"
}
trap cleanup EXIT
open_debian_root "$pristine" "$root" "$work/changes"
mkdir -p "$work/apt-archives/partial" "$root/tmp/fb"
mount --bind "$work/apt-archives" "$root/var/cache/apt/archives"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$work"/debs/*.deb "$root/tmp/"
cp -r "$sample" "$root/tmp/sample"

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root "$@"; }

in_root apt-get update -qq >"$root/tmp/apt.log" 2>&1 || fail "apt-get update failed"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "$(cd "$root/tmp" && ls ./vellumex_*.deb | sed 's|^\.|/tmp|')" >>"$root/tmp/apt.log" 2>&1 ||
  fail "apt install of the package failed"
echo "apt install ./vellumex_*.deb: done"

# What came with it: the libraries, no terminal emulator; nor with the
# package's recommendations (what apt would add, simulated).
terminals() { { grep -E '(^|[ ,])x-terminal-emulator([ ,]|$)' || true; } | awk '{print $1}' | tr '\n' ' '; }
installed_terminals=$(in_root dpkg-query -W -f '${Package} ${Provides}\n' | terminals)
[ -z "$installed_terminals" ] || fail "a terminal emulator came with the package: $installed_terminals"
echo "installed: $(in_root dpkg-query -W -f '${Package}\n' | wc -l) packages, no terminal emulator"
# Each recommendation's first choice, as apt takes it, with its own.
recommended=$(dpkg-deb -f "$(ls "$root"/tmp/vellumex_*.deb)" Recommends | tr ',' '\n' | sed 's/|.*//; s/(.*)//' | xargs)
in_root apt-get install -s -o APT::Install-Recommends=true $recommended >"$root/tmp/recommends.log" 2>&1 ||
  fail "apt cannot install the package's recommendations"
added=$(grep '^Inst ' "$root/tmp/recommends.log" | awk '{print $2}')
for p in $added; do
  if in_root apt-cache show --no-all-versions "$p" 2>/dev/null | grep -E '^Provides:' | grep -qw x-terminal-emulator; then
    fail "the package's recommendations bring a terminal emulator: $p"
  fi
done
for p in gstreamer1.0-plugins-good qt6-wayland; do
  grep -qx "$p" <<<"$added" || fail "the recommendations do not bring $p: $added"
done
echo "with recommendations: $(wc -w <<<"$added") more packages, no terminal emulator"
in_root sh -c 'command -v vlxbook' | grep -qx /usr/bin/vlxbook || fail "vlxbook is not on the PATH"
in_root vlxbook build /tmp/sample -o /tmp/Thin >"$root/tmp/vlxbook.log" 2>&1 || fail "vlxbook build failed"

# The thin book, under an X server of the root's own (any free display).
(exec chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin Xvfb -displayfd 3 -screen 0 1280x1024x24 -br \
  -nolisten tcp -fbdir /tmp/fb 3>"$root/tmp/display" >"$root/tmp/xvfb.log" 2>&1) &
for _ in $(seq 100); do [ -s "$root/tmp/display" ] && break; sleep 0.1; done
display=$(cat "$root/tmp/display")
[ -n "$display" ] || fail "Xvfb did not start"
mkdir -p "$root/home/reader/.config/Vellumex"
printf '[Name]\nValue=Tester\n' >"$root/home/reader/.config/Vellumex/Vellumex.conf"
(exec chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME=/home/reader DISPLAY=":$display" \
  /tmp/Thin >"$root/tmp/thin.log" 2>&1) &
pid=$!
shown=
for _ in $(seq 300); do
  if python3 "$here/screen.py" page "$root/tmp/fb/Xvfb_screen0"; then shown=1; break; fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
[ -n "$shown" ] || fail "the thin book showed no first page"
python3 "$here/screen.py" png "$root/tmp/fb/Xvfb_screen0" "$work/thin-book.png"
kill -TERM "$pid"
wait "$pid" || fail "the thin book did not close cleanly"
echo "a thin book built with the installed vlxbook: first page shown ($work/thin-book.png)"

in_root dpkg -i "$(cd "$root/tmp" && ls ./vellumex-standalone_*.deb | sed 's|^\.|/tmp|')" >>"$root/tmp/apt.log" 2>&1 ||
  fail "dpkg -i of the standalone package failed"
in_root vlxbook build /tmp/sample -o /tmp/Standalone --standalone >"$root/tmp/vlxbook.log" 2>&1 ||
  fail "vlxbook build --standalone failed with the installed packages"
python3 - "$root/tmp/Standalone" <<'PY' || fail "the standalone book carries no runtime"
import sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
sys.exit(0 if "RUNTIME/.id" in names and "RUNTIME/vellumex-book" in names else 1)
PY
echo "vlxbook build --standalone with vellumex-standalone installed: done"
echo PASSED
