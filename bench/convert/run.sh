#!/usr/bin/env bash
# `vlxbook convert` of a book of the Windows program with 5,000 pages and
# 1,000 pictures (about 60 MB, made with MinGW's windres and ld), against
# `cp` of the same file, in one run; and the peak memory of convert for that
# book and for one a tenth its size (memory follows the largest resource, not
# the file). Prints median wall times, the ratio and the peak RSS.
# Usage: run.sh BUILD_DIR [RUNS]
set -euo pipefail
BUILD=${1:?usage: run.sh BUILD_DIR [RUNS]}
RUNS=${2:-5}
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
VLXBOOK=$BUILD/tools/vlxbook/vlxbook
[ -x "$VLXBOOK" ] || { echo "build the target vlxbook in $BUILD first" >&2; exit 1; }
command -v i686-w64-mingw32-windres >/dev/null || { echo "binutils-mingw-w64-i686 is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/convert.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
now() { date +%s%N; }
median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# The sample's package, and pages and pictures of the sizes a long book has:
# pages of about 4 KB, pictures of 40 KB that do not compress.
"$VLXBOOK" build "$ROOT/examples/sample" -o "$WORK/sample.book" --reader /bin/true
unzip -p "$WORK/sample.book" DATA/storage > "$WORK/package.cfb" 2>/dev/null || true
make_book() {  # DIR PAGES PICTURES
  mkdir -p "$1/pages"
  /usr/bin/python3 - "$1/pages" "$2" "$3" "$ROOT/examples/sample/pages/P1.htm" <<'PY'
import random, sys
out, pages, pictures, page = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), open(sys.argv[4], "rb").read()
rnd = random.Random(1)
for i in range(1, pages + 1):
    open("%s/P%d.htm" % (out, i), "wb").write(page * 2)
for i in range(pictures):
    open("%s/IM%03d.jpg" % (out, i), "wb").write(b"\xff\xd8\xff\xe0" + rnd.randbytes(40 * 1024))
PY
  /usr/bin/python3 "$ROOT/tests/tools/make_winbook.py" "$1/book.exe" --arch i686 --pages "$1/pages" \
    --package "$WORK/package.cfb" --advblock "$ROOT/examples/sample/advblock.ini" --icon-kind bmp32
}
make_book "$WORK/large" 5000 1000
make_book "$WORK/small" 500 100
large=$WORK/large/book.exe small=$WORK/small/book.exe

t_c="" t_cp=""
for ((i = 0; i < RUNS; i++)); do
  rm -f "$WORK/out.book" "$WORK/copy.exe"
  t0=$(now); "$VLXBOOK" convert "$large" -o "$WORK/out.book" --reader /bin/true; t1=$(now)
  cp "$large" "$WORK/copy.exe"; t2=$(now)
  t_c+="$(( (t1 - t0) / 1000 )) "; t_cp+="$(( (t2 - t1) / 1000 )) "
done
rss() {  # peak RSS in KB of converting $1
  rm -f "$WORK/rss.book"
  /usr/bin/time -f %M "$VLXBOOK" convert "$1" -o "$WORK/rss.book" --reader /bin/true 2>&1 >/dev/null | tail -1
}
m_c=$(echo "$t_c" | median) m_cp=$(echo "$t_cp" | median)
printf 'Windows book: %d bytes, 5,000 pages and 1,000 pictures; median wall ms over %d runs\n' \
  "$(stat -c %s "$large")" "$RUNS"
awk -v c="$m_c" -v p="$m_cp" 'BEGIN { printf "convert %.1f ms, cp %.1f ms, convert/cp %.1f\n", c / 1000, p / 1000, c / p }'
printf 'peak RSS of convert: %s KB for the %d-byte book, %s KB for a %d-byte one\n' \
  "$(rss "$large")" "$(stat -c %s "$large")" "$(rss "$small")" "$(stat -c %s "$small")"
