#!/usr/bin/env bash
# Builds the program it starts, and starts it: the viewer, or with --demo the
# same program on two simulated cameras. Only that program is built (no tests,
# benchmarks or fuzz replays), so a first start compiles only what it shows.
# Usage: scripts/run.sh [--demo] [program arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
program=orvane-camera
if [ "${1:-}" = --demo ]; then
  program=orvane-camera-demo
  shift
fi
scripts/install-deps.sh --program
build_dir=${BUILD_DIR:-build}
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  # A build directory of its own making has the tests and benchmarks off;
  # scripts/build.sh turns them on when it is run.
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
    -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$build_dir" --target "$program" -j"$(nproc)"
exec "$build_dir/$program" "$@"
