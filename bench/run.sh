#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them: the plain-buffer set
# directly, the bitmap and paint set under a display (xvfb-run when there is
# none). Extra arguments go to both, e.g. --benchmark_filter=1920x1080.
# Usage: bench/run.sh [build-dir] [benchmark options...]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
[ $# -gt 0 ] && shift
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target orvane-convert-bench orvane-paint-bench

# Repetitions of all benchmarks interleaved in random order: a burst of load
# on a shared machine then spreads over the pairs a ratio compares.
options=(--benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
         --benchmark_report_aggregates_only=true "$@")
"$build/bench/orvane-convert-bench" "${options[@]}"
if [ -n "${DISPLAY:-}" ]; then
  "$build/bench/orvane-paint-bench" "${options[@]}"
else
  xvfb-run -a "$build/bench/orvane-paint-bench" "${options[@]}"
fi
