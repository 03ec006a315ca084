#!/usr/bin/env bash
# Page turns as a reader sees them: the reader's viewer against a bare web
# view on the same pages, 50 KB, 2 MB and 5 MB.
#   bench/page_turn/run.sh [BUILD_DIR] [TURNS] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-${VLX_BUILD:-$root/build}}
turns=${2:-8}
rounds=${3:-3}
cmake --build "$build" --target page_turn_harness vlxbook vellumex-book >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/make_pages.py" "$work/src" "$work/files"
"$build/tools/vlxbook/vlxbook" build "$work/src" -o "$work/PageTurnBook" \
  --reader "$build/app/vellumex-book" >/dev/null

# A private home: nothing of the reader's state is touched.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$root/scripts/with-xvfb" "$build/bench/page_turn/page_turn_harness" \
  "$work/PageTurnBook" "$work/files" "$turns" "$rounds" 2>"${VLX_BENCH_LOG:-$work/stderr}" || { tail -20 "${VLX_BENCH_LOG:-$work/stderr}" >&2; exit 1; }
