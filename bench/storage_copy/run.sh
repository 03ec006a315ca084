#!/usr/bin/env bash
# Copying a 200 MB stream out of a package: CopyStreamToFile against cp of a
# plain 200 MB file and against libgsf's `gsf cat`, in one run, warm cache.
# Prints median wall times and the ratios. Usage: run.sh BUILD_DIR [RUNS]
set -euo pipefail
BUILD=${1:?usage: run.sh BUILD_DIR [RUNS]}
RUNS=${2:-7}
TOOL=$BUILD/bench/storage_copy/storage_copy_tool
[ -x "$TOOL" ] || { echo "build the target storage_copy_tool in $BUILD first" >&2; exit 1; }
command -v gsf >/dev/null || { echo "gsf (libgsf-bin) is needed" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/storage-copy.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
head -c 200000000 /dev/urandom > "$WORK/plain.bin"
"$TOOL" make "$WORK/pkg.cfb" "big=$WORK/plain.bin"

ours()  { "$TOOL" copy "$WORK/pkg.cfb" big "$WORK/out-ours"; }
plain() { cp "$WORK/plain.bin" "$WORK/out-cp"; }
gsfcat() { gsf cat "$WORK/pkg.cfb" big > "$WORK/out-gsf"; }

now() { date +%s%N; }
declare -A times
for name in ours plain gsfcat; do times[$name]=""; done
# One untimed round warms the cache; then the three take turns.
ours; plain; gsfcat
cmp "$WORK/out-ours" "$WORK/plain.bin"
cmp "$WORK/out-gsf" "$WORK/plain.bin"
for ((i = 0; i < RUNS; i++)); do
  for name in ours plain gsfcat; do
    rm -f "$WORK/out-ours" "$WORK/out-cp" "$WORK/out-gsf"
    t0=$(now); $name; t1=$(now)
    times[$name]+="$(( (t1 - t0) / 1000 )) "
  done
done
median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
m_ours=$(echo "${times[ours]}" | median)
m_cp=$(echo "${times[plain]}" | median)
m_gsf=$(echo "${times[gsfcat]}" | median)
printf 'median wall ms over %d runs (200 MB stream)\n' "$RUNS"
awk -v o="$m_ours" -v c="$m_cp" -v g="$m_gsf" 'BEGIN {
  printf "  CopyStreamToFile %8.1f\n  cp               %8.1f\n  gsf cat          %8.1f\n", o / 1000, c / 1000, g / 1000
  printf "ratio ours/cp      %.2f   (aim: at most 1.5)\n", o / c
  printf "ratio ours/gsf cat %.2f   (aim: below 1)\n", o / g
}'
