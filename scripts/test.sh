#!/usr/bin/env bash
# Builds the program and runs every test, stage by stage; GUI tests get a
# virtual display (Xvfb) when there is no display. Prints each stage's time
# and result at the end, also when a stage fails (which fails the script).
#
# Usage: scripts/test.sh [--quick]
#   --quick  the build and the host tests labelled unit, gui and convert only:
#            no pipewire, vivid, robustness, package or Windows stage
# Environment: BUILD_DIR (default build).
set -euo pipefail
cd "$(dirname "$0")/.."

quick=""
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac
build_dir=${BUILD_DIR:-build}
logs=$(mktemp -d)

# ---- stages and the table at the end -------------------------------------------
names=()
seconds=()
results=()
stage=""
stage_start=0
report() {
  local status=$?
  if [ -n "$stage" ]; then
    names+=("$stage"); seconds+=($((SECONDS - stage_start))); results+=("FAILED (exit $status)")
  fi
  if [ ${#names[@]} -gt 0 ]; then
    echo
    printf '%-22s %8s  %s\n' stage seconds result
    local i
    for i in "${!names[@]}"; do
      printf '%-22s %8d  %s\n' "${names[$i]}" "${seconds[$i]}" "${results[$i]}"
    done
    printf '%-22s %8d\n' total "$SECONDS"
  fi
  rm -rf "$logs"
}
trap report EXIT

# run_stage NAME COMMAND...: runs the command with its output shown and kept;
# the result column notes skips and ctest's count of tests.
run_stage() {
  stage=$1
  stage_start=$SECONDS
  shift
  local log=$logs/stage.log
  echo "== $stage"
  "$@" 2>&1 | tee "$log"
  local result=passed total skipped
  total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -n 1)
  skipped=$(grep -c '(Skipped)$' "$log" || true)
  if [ -n "$total" ]; then
    result="passed ($total tests"
    [ "$skipped" -gt 0 ] && result="$result, $skipped skipped"
    result="$result)"
  elif grep -q 'SKIPPED' "$log"; then
    result="skipped ($(grep -m 1 'SKIPPED' "$log"))"
  fi
  names+=("$stage"); seconds+=($((SECONDS - stage_start))); results+=("$result")
  stage=""
}

ctest_run() {
  local run=(ctest --test-dir "$build_dir" --output-on-failure --timeout 1500 "$@")
  if [ -z "${DISPLAY:-}" ]; then
    run=(xvfb-run -a -s "-screen 0 1600x1200x24" "${run[@]}")
  fi
  "${run[@]}"
}

# Every test carries a label (tests/CMakeLists.txt), so the stages below
# together run all of them.
labels_complete() {
  local unlabelled
  unlabelled=$(ctest --test-dir "$build_dir" -N -LE '^(unit|gui|convert|pipewire|device|robustness|package)$' |
               grep 'Test *#' || true)
  if [ -n "$unlabelled" ]; then
    echo "tests without a label (see tests/CMakeLists.txt):" >&2
    echo "$unlabelled" >&2
    return 1
  fi
}

# ---- the stages ------------------------------------------------------------------
run_stage build scripts/build.sh
labels_complete
run_stage "unit, gui, convert" ctest_run -L '^(unit|gui|convert)$'
[ -n "$quick" ] && exit 0

# Against a private PipeWire daemon and WirePlumber, never the user's
# (skipped where they cannot be had, see tests/pipewire/with-pipewire.sh).
run_stage pipewire ctest_run -L '^pipewire$'

# The backend and the program against the kernel's vivid driver (skipped
# where it cannot be had, see scripts/with-vivid.sh).
run_stage "device (vivid)" ctest_run -L '^device$'
# Fault sweep, soak and the fuzz replays; summary.sh reads this run's log.
run_stage robustness ctest_run -L '^robustness$'
scripts/robustness/summary.sh "$build_dir"
run_stage package ctest_run -L '^package$'
# Robustness stages (scripts/robustness/), each bounded in time: the tests
# again under ASan/UBSan, a minute of fuzzing per target, the demo under valgrind.
run_stage sanitizers timeout -k 10 1200 scripts/robustness/sanitize.sh
run_stage fuzzing timeout -k 10 300 scripts/robustness/fuzz.sh 60
run_stage valgrind timeout -k 10 600 scripts/robustness/valgrind-demo.sh "$build_dir"
# The Windows build under Wine; skips only where it cannot be installed.
run_stage windows scripts/windows/stage.sh
