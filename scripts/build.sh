#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR), installing what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir=${BUILD_DIR:-build}
# Tests and benchmarks on, also in a build directory scripts/run.sh made.
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DORVANE_BUILD_TESTS=ON -DORVANE_BUILD_BENCHMARKS=ON "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
