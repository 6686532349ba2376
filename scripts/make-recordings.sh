#!/usr/bin/env bash
# Writes the recordings the demo program replays into OUTDIR (default
# build/recordings): grain-1920x1080-30fps.mjpeg and bars-1280x720-30fps.yuyv,
# made by orvane-make-recordings, the one target built (into $BUILD_DIR, or build).
# Play one: scripts/run.sh --demo build/recordings/grain-1920x1080-30fps.mjpeg
# Usage: scripts/make-recordings.sh [OUTDIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
out_dir=${1:-$build_dir/recordings}
scripts/install-deps.sh --program
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
    -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$build_dir" --target orvane-make-recordings -j"$(nproc)"
mkdir -p "$out_dir"
"$build_dir/orvane-make-recordings" "$out_dir"
