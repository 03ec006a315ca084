#!/usr/bin/env bash
# The Debian packages as Debian's checkers see them: lintian finds no error
# and no warning in either (nor a binary built without the hardening
# flags), and the reader's AppStream metainfo validates.
#
#   lintian.sh BUILD WORK
set -euo pipefail
build=$(realpath "$1")
work=$(realpath -m "$2")
fail() { echo "FAILED: $*" >&2; exit 1; }
for tool in lintian appstreamcli cpack; do command -v $tool >/dev/null || fail "needs $tool"; done

rm -rf "$work"
mkdir -p "$work"
(cd "$build" && cpack -B "$work/debs" >"$work/cpack.log" 2>&1) || { tail -n 30 "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/debs/*.deb)
[ ${#debs[@]} -ge 1 ] || fail "cpack made no package"

lintian --fail-on error,warning "${debs[@]}" || fail "lintian reports errors or warnings"
hardening=$(lintian --fail-on error --tags hardening-no-bindnow,hardening-no-fortify-functions,hardening-no-relro,hardening-no-pie \
  "${debs[@]}" 2>&1) || fail "lintian failed: $hardening"
if grep -E '^[EWIX]: ' <<<"$hardening"; then fail "built without the hardening flags"; fi

reader=$(ls "$work"/debs/vellumex_*.deb)
for field in Homepage Section Description; do
  [ -n "$(dpkg-deb -f "$reader" $field)" ] || fail "the reader package has no $field"
done
mkdir "$work/reader"
dpkg-deb -x "$reader" "$work/reader"
metainfo=("$work"/reader/usr/share/metainfo/*.metainfo.xml)
[ -f "${metainfo[0]}" ] || fail "the reader package carries no AppStream metainfo"
appstreamcli validate --no-net "${metainfo[@]}" || fail "appstreamcli does not accept the metainfo"
for page in vlxbook vellumex-book; do
  [ -f "$work/reader/usr/share/man/man1/$page.1.gz" ] || fail "no man page for $page"
done
echo PASSED
