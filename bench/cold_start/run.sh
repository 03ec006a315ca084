#!/usr/bin/env bash
# Cold start as a reader sees it: from the start of the process to the start
# page's first picture on screen (the page's title band, its background
# picture and text, polled on the root window; not the main window's own
# title band, which shows earlier). The reader is the sample book itself,
# and the sample book with 24 MB more of attachments to unpack; its peer a
# bare web view (cold_start_bare, Qt WebEngine alone) showing the same page
# and pictures from files, full screen, in the same environment. Runs
# alternate; the figures are medians, and the median of each pair's ratio
# with its 95 % interval. RUNS (default 30) sets its width: about ±4 % at
# 30, ±2 % at 120 on a machine whose starts spread by 10 %.
#   bench/cold_start/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-${VLX_BUILD:-$root/build}}
runs=${2:-30}
cmake --build "$build" --target cold_start_harness cold_start_bare examples >/dev/null
book=$build/examples/SampleBook
harness=$build/bench/cold_start/cold_start_harness
bare=$build/bench/cold_start/cold_start_bare

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/vlxbook/vlxbook" extract "$book" "$work/book" >/dev/null
# The reader's name is stored, so no window asks for it; the plain page
# carries the same name.
name="Читатель"
mkdir -p "$work/files" "$work/home/.config/Vellumex"
printf '[Name]\nValue=%s\n' "$name" >"$work/home/.config/Vellumex/Vellumex.conf"
python3 - "$work/book/pages" "$work/files" "$name" <<'PY'
import os, re, shutil, sys
src, dst, name = sys.argv[1], sys.argv[2], sys.argv[3]
for f in os.listdir(src):
    base, ext = os.path.splitext(f)
    if ext.lower() == ".jpg":
        shutil.copy(os.path.join(src, f), os.path.join(dst, base.lower()))
text = open(os.path.join(src, "P1.htm"), "rb").read()
text = re.sub(rb"(?i)<vlxuser>", name.encode("cp1251"), text)
open(os.path.join(dst, "P1.htm"), "wb").write(text)
PY
# The heavy book: the same pages, larger attachments.
cp -r "$work/book" "$work/heavy"
head -c $((16 << 20)) /dev/urandom >"$work/heavy/package/Pdf.pdf"
head -c $((8 << 20)) /dev/urandom >"$work/heavy/package/Word.doc"
"$build/tools/vlxbook/vlxbook" build "$work/heavy" -o "$work/HeavyBook" --reader "$build/app/vellumex-book" >/dev/null

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

cat >"$work/measure.sh" <<SH
#!/usr/bin/env bash
set -euo pipefail
# The start page's title band, as each shows it once settled.
"$harness" probe-viewer "$book" "$work/viewer.sig" td 2>/dev/null
"$harness" probe-bare "$work/files/P1.htm" "$work/bare.sig" td 2>/dev/null
one() {  # signature, command...: milliseconds to the signature on screen
  local sig=\$1; shift
  "$harness" watch "\$sig" 30000 >"$work/seen" &
  local watcher=\$!
  sleep 0.3
  local start=\$(date +%s%N)
  "\$@" >/dev/null 2>&1 &
  local pid=\$!
  if wait \$watcher; then echo \$(( (\$(cat "$work/seen") - start) / 1000 )); else echo fail; fi
  kill -TERM \$pid 2>/dev/null || true
  wait \$pid 2>/dev/null || true
  sleep 0.3
}
for book in "$book" "$work/HeavyBook"; do
  for i in \$(seq $runs); do
    if (( i % 2 )); then
      v=\$(one "$work/viewer.sig" "\$book"); b=\$(one "$work/bare.sig" "$bare" "$work/files/P1.htm")
    else
      b=\$(one "$work/bare.sig" "$bare" "$work/files/P1.htm"); v=\$(one "$work/viewer.sig" "\$book")
    fi
    echo "\$(basename "\$book") \$v \$b"
  done
done
SH
chmod +x "$work/measure.sh"
"$root/scripts/with-xvfb" "$work/measure.sh" | tee "${VLX_BENCH_LOG:-/dev/null}" | python3 -c '
import random, statistics, sys
cases = {}
for l in sys.stdin:
    if l.strip():
        book, v, b = l.split()
        cases.setdefault(book, []).append((v, b))
for book, rows in cases.items():
    ok = [(float(v) / 1000, float(b) / 1000) for v, b in rows if v != "fail" and b != "fail"]
    if len(ok) != len(rows):
        print(f"{book}: {len(rows) - len(ok)} of {len(rows)} runs never showed the page", file=sys.stderr)
    if not ok:
        sys.exit(1)
    v = statistics.median(r[0] for r in ok); b = statistics.median(r[1] for r in ok)
    # Each pair ran side by side: its ratio leaves out what the machine did
    # between pairs.
    ratios = [r[0] / r[1] for r in ok]
    paired = statistics.median(ratios)
    # One start spreads by 10 % and more: how far the median itself may be
    # off, from resampling the pairs (a fixed seed, so a run reads the same).
    rng = random.Random(1)
    medians = sorted(statistics.median(rng.choices(ratios, k=len(ratios))) for _ in range(2000))
    low, high = medians[50], medians[1949]
    print(f"{book}: cold start to the first picture of the start page on screen, {len(ok)} runs each: reader {v:.0f} ms, bare web view {b:.0f} ms, ratio {v / b:.2f}x, paired ratio {paired:.3f}x (95 % interval {low:.3f}-{high:.3f})")
    print("  reader:", " ".join(f"{r[0]:.0f}" for r in ok))
    print("  bare:  ", " ".join(f"{r[1]:.0f}" for r in ok))
'
