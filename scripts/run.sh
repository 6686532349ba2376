#!/usr/bin/env bash
# Builds the program it starts, and starts it: the viewer, or with --demo the
# same program on two simulated cameras, and a replay camera for each
# recording given (scripts/make-recordings.sh makes two). Only that program is
# built (no tests, benchmarks or fuzz replays), so a first start compiles only
# what it shows.
# Usage: scripts/run.sh [--demo [RECORDING...]]
set -euo pipefail
program=orvane-camera
args=()
if [ "${1:-}" = --demo ]; then
  program=orvane-camera-demo
  shift
  # Recordings named from where the script was started, not from the checkout.
  for arg in "$@"; do
    case "$arg" in
      /*) args+=("$arg") ;;
      *) args+=("$PWD/$arg") ;;
    esac
  done
fi
cd "$(dirname "$0")/.."
scripts/install-deps.sh --program
build_dir=${BUILD_DIR:-build}
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  # A build directory of its own making has the tests and benchmarks off;
  # scripts/build.sh turns them on when it is run.
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
    -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$build_dir" --target "$program" -j"$(nproc)"
exec "$build_dir/$program" ${args[@]+"${args[@]}"}
