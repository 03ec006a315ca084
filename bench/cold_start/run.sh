#!/usr/bin/env bash
# Cold start to the first page: the reader on the sample book against a bare
# web view showing the same first page (and its pictures) from files.
#   bench/cold_start/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-${VLX_BUILD:-$root/build}}
runs=${2:-7}
cmake --build "$build" --target cold_start_harness examples >/dev/null
book=$build/examples/SampleBook

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/vlxbook/vlxbook" extract "$book" "$work/book" >/dev/null
# The first page as a plain file, the name filled in, its pictures beside it
# under the names the page uses.
mkdir -p "$work/files"
python3 - "$work/book/pages" "$work/files" <<'PY'
import os, re, shutil, sys
src, dst = sys.argv[1], sys.argv[2]
for f in os.listdir(src):
    base, ext = os.path.splitext(f)
    if ext.lower() == ".jpg":
        shutil.copy(os.path.join(src, f), os.path.join(dst, base.lower()))
text = open(os.path.join(src, "P1.htm"), "rb").read()
text = re.sub(rb"(?i)<vlxuser>", "Не задано".encode("cp1251"), text)
open(os.path.join(dst, "P1.htm"), "wb").write(text)
PY

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

harness=$build/bench/cold_start/cold_start_harness
cat > "$work/measure.sh" <<SH
#!/usr/bin/env bash
set -euo pipefail
for i in \$(seq $runs); do
  v=\$("$harness" viewer "$book" \$(date +%s%N) 2>/dev/null | tail -1)
  b=\$("$harness" bare "$work/files/P1.htm" \$(date +%s%N) 2>/dev/null | tail -1)
  echo "\$v \$b"
done
SH
chmod +x "$work/measure.sh"
"$root/scripts/with-xvfb" "$work/measure.sh" | python3 -c '
import statistics, sys
rows = [tuple(map(float, l.split())) for l in sys.stdin if l.strip()]
v = statistics.median(r[0] for r in rows); b = statistics.median(r[1] for r in rows)
print(f"cold start to first page, {len(rows)} runs each: reader {v:.0f} ms, bare web view {b:.0f} ms, ratio {v / b:.2f}x")
'
