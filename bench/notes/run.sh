#!/bin/sh
# Usage: bench/notes/run.sh [BUILD_DIR]   (builds bench_notes there, then runs
# it in a folder on the build's disk)
set -eu
build=${1:-build}
cmake --build "$build" --target bench_notes >/dev/null
work="$build/bench/notes/work"
mkdir -p "$work"
"$build/bench/notes/bench_notes" "$work"
rmdir "$work"
