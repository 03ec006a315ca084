#!/usr/bin/env bash
# Listing a package of 10,000 streams (100 storages of 100): `vlxbook ls`
# against libgsf's `gsf list`, in one run. When vlxbook is not built, a small
# lister over the same classes stands in (and says so). Prints median wall
# times and the ratio. Usage: run.sh BUILD_DIR [RUNS]
set -euo pipefail
BUILD=${1:?usage: run.sh BUILD_DIR [RUNS]}
RUNS=${2:-9}
TOOL=$BUILD/bench/storage_ls/storage_ls_tool
VLXBOOK=$BUILD/tools/vlxbook/vlxbook
[ -x "$TOOL" ] || { echo "build the target storage_ls_tool in $BUILD first" >&2; exit 1; }
command -v gsf >/dev/null || { echo "gsf (libgsf-bin) is needed" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/storage-ls.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
PKG=$WORK/many.cfb
"$TOOL" make "$PKG" 100 100

if [ -x "$VLXBOOK" ]; then
  lister=("$VLXBOOK" ls "$PKG"); label="vlxbook ls"
else
  lister=("$TOOL" ls "$PKG"); label="stand-in lister (vlxbook not built)"
fi
ours() { "${lister[@]}" > "$WORK/out-ours"; }
theirs() { gsf list "$PKG" > "$WORK/out-gsf"; }

ours; theirs
lines=$(grep -c . "$WORK/out-ours")
[ "$lines" -eq 10100 ] || { echo "$label printed $lines lines, wanted 10100" >&2; exit 1; }

now() { date +%s%N; }
t_ours="" t_gsf=""
for ((i = 0; i < RUNS; i++)); do
  t0=$(now); ours; t1=$(now); theirs; t2=$(now)
  t_ours+="$(( (t1 - t0) / 1000 )) "; t_gsf+="$(( (t2 - t1) / 1000 )) "
done
median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
m_ours=$(echo "$t_ours" | median)
m_gsf=$(echo "$t_gsf" | median)
awk -v o="$m_ours" -v g="$m_gsf" -v label="$label" -v runs="$RUNS" 'BEGIN {
  printf "median wall ms over %d runs (10,000 streams in 100 storages)\n", runs
  printf "  %-36s %8.1f\n  %-36s %8.1f\n", label, o / 1000, "gsf list", g / 1000
  printf "ratio ours/gsf list %.2f\n", o / g
}'
