#!/usr/bin/env bash
# Robustness stage: a short libFuzzer run of each fuzz target (fuzz/) on top
# of its committed seed corpus and saved regressions, both targets at once.
# New inputs go to a scratch folder, so the committed corpus does not change.
# A crash fails the stage; its input is copied to fuzz/regressions/<target>/
# (commit it with the fix: every test run replays that folder) and printed.
#
# Usage: scripts/robustness/fuzz.sh [SECONDS_PER_TARGET]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
started=$SECONDS

scripts/install-deps.sh clang libclang-rt-14-dev
CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_SANITIZE=ON \
  -DORVANE_BUILD_FUZZERS=ON -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target orvane-fuzz-convert orvane-fuzz-mjpeg >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
targets=(convert mjpeg)
declare -A extra=([convert]="-use_value_profile=1" [mjpeg]="-dict=fuzz/mjpeg.dict")
pids=()
for name in "${targets[@]}"; do
  mkdir -p "$work/$name/new" "$work/$name/crashes"
  # -timeout: one input taking longer than this is a hang, reported as a crash.
  # shellcheck disable=SC2086
  "$build_dir/fuzz/orvane-fuzz-$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/$name/crashes/" ${extra[$name]} \
    "$work/$name/new" "fuzz/corpus/$name" "fuzz/regressions/$name" >"$work/$name/log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  name=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  log=$work/$name/log
  stat() { grep -o "stat::$1: *[0-9]*" "$log" | grep -o '[0-9]*$' || echo 0; }
  seeds=$(find "fuzz/corpus/$name" -type f | wc -l)
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/$name/crashes")" ]; then
    failed=1
    echo "fuzz: $name FAILED (exit $status); the end of its log:" >&2
    tail -n 60 "$log" >&2
    for input in "$work/$name/crashes"/*; do
      [ -e "$input" ] || continue
      cp "$input" "fuzz/regressions/$name/"
      echo "fuzz: $name: input saved as fuzz/regressions/$name/$(basename "$input"):" >&2
      od -A d -t x1 "$input" | head -n 40 >&2
    done
  fi
  echo "fuzz: $name: $(stat number_of_executed_units) executions in ${seconds} s ($(stat average_exec_per_sec)/s)," \
       "$seeds seeds, $(stat new_units_added) new inputs, peak RSS $(stat peak_rss_mb) MB," \
       "$( [ "$status" -eq 0 ] && echo "no crash" || echo "CRASHED")"
done
echo "fuzz: stage took $((SECONDS - started)) s"
exit "$failed"
