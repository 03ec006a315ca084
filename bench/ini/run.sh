#!/bin/sh
# Usage: bench/ini/run.sh [BUILD_DIR]   (builds bench_ini there, then runs it)
set -eu
build=${1:-build}
cmake --build "$build" --target bench_ini >/dev/null
exec "$build/bench/ini/bench_ini"
