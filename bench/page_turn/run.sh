#!/usr/bin/env bash
# Page turns: the reader's viewer against a bare web view on the same pages.
#   bench/page_turn/run.sh [BUILD_DIR] [TURNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-${VLX_BUILD:-$root/build}}
turns=${2:-50}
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
  "$work/PageTurnBook" "$work/files" "$turns" 2>"${VLX_BENCH_LOG:-$work/stderr}" || { tail -20 "$work/stderr" >&2; exit 1; }
