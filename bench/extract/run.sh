#!/usr/bin/env bash
# `vlxbook extract` of books whose package holds 1,000, 8,000 and 16,000
# storages (one small stream each), against 7-Zip's `7zz x` of the same
# package into folders (the same folders and files to make), and `vlxbook ls`
# of the same book, in one run. Prints median wall times, the time per storage,
# the ratios, and how each grows from 1,000 storages (linear growth is 8 and 16).
# Usage: run.sh BUILD_DIR [RUNS]
set -euo pipefail
BUILD=${1:?usage: run.sh BUILD_DIR [RUNS]}
RUNS=${2:-5}
TOOL=$BUILD/bench/extract/extract_bench_tool
VLXBOOK=$BUILD/tools/vlxbook/vlxbook
[ -x "$TOOL" ] || { echo "build the target extract_bench_tool in $BUILD first" >&2; exit 1; }
[ -x "$VLXBOOK" ] || { echo "build the target vlxbook in $BUILD first" >&2; exit 1; }
command -v 7zz >/dev/null || { echo "7zz (7zip) is needed" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/extract.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
now() { date +%s%N; }
median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

printf 'median wall ms over %d runs\n' "$RUNS"
printf '%9s %12s %10s %10s %14s %14s %12s\n' storages "extract" "7zz x" "ls" "extract/7zz" "extract/ls" "us/storage"
declare -A base
for n in 1000 8000 16000; do
  book=$WORK/book$n pkg=$WORK/pkg$n.cfb
  "$TOOL" "$book" "$pkg" "$n"
  t_x="" t_7="" t_ls=""
  for ((i = 0; i < RUNS; i++)); do
    rm -rf "$WORK/out" "$WORK/out7"
    t0=$(now); "$VLXBOOK" extract "$book" "$WORK/out"; t1=$(now)
    7zz x -y -bso0 -bsp0 "$pkg" -o"$WORK/out7" >/dev/null; t2=$(now)
    "$VLXBOOK" ls "$book" > "$WORK/ls.txt"; t3=$(now)
    t_x+="$(( (t1 - t0) / 1000 )) "; t_7+="$(( (t2 - t1) / 1000 )) "; t_ls+="$(( (t3 - t2) / 1000 )) "
  done
  got=$(find "$WORK/out/package" -type f | wc -l)
  [ "$got" -eq $((n + 2)) ] || { echo "extract wrote $got files, wanted $((n + 2))" >&2; exit 1; }
  m_x=$(echo "$t_x" | median) m_7=$(echo "$t_7" | median) m_ls=$(echo "$t_ls" | median)
  awk -v n="$n" -v x="$m_x" -v s="$m_7" -v l="$m_ls" 'BEGIN {
    printf "%9d %12.1f %10.1f %10.1f %14.2f %14.2f %12.1f\n", n, x / 1000, s / 1000, l / 1000, x / s, x / l, x / n }'
  [ "$n" -eq 1000 ] && base=([x]=$m_x [s]=$m_7)
  [ "$n" -ne 1000 ] && awk -v n="$n" -v x="$m_x" -v s="$m_7" -v bx="${base[x]}" -v bs="${base[s]}" 'BEGIN {
    printf "          growth from 1,000: extract %.1f, 7zz x %.1f (linear: %d)\n", x / bx, s / bs, n / 1000 }'
done
