#!/usr/bin/env bash
# Builds the program and runs every test, stage by stage; GUI tests get a
# virtual display (Xvfb) when there is none. Ends with a table of the stages:
# each one's time limit, time and result, also when a stage fails (which
# fails the script).
#
# The two stages that make builds of their own run beside the others from
# the start, each in a lane of its own: the sanitizers, and Windows (whose
# packages install during the build). Their compilers run at a lower
# priority (niceness 5; their tests do not): the main lane's build and
# tests are the longest chain, the lanes fill the time it leaves.
# A lane's output is printed as one block when it ends. So a machine of two
# cores always has work for both, also while a test waits for a window or a
# camera, and the long builds do not follow one another.
#
# Usage: scripts/test.sh [--quick]
#   --quick  the build and the host tests labelled unit, gui and convert only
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
mkdir -p "$logs/rows"
lanes=()

# ---- stages, lanes and the table at the end ---------------------------------------
report() {
  local status=$?
  trap - EXIT
  # Stopped early: the lanes still at work have nobody to report to.
  local pid
  for pid in "${lanes[@]}"; do pkill -TERM -s "$pid" 2>/dev/null || true; done
  if [ -n "$(ls "$logs/rows")" ]; then
    echo
    printf '%-22s %6s %8s  %s\n' stage limit seconds result
    local file name limit seconds result
    for file in "$logs/rows"/*; do
      IFS='|' read -r name limit seconds result <"$file"
      printf '%-22s %6s %8s  %s\n' "$name" "$limit" "$seconds" "$result"
    done
    printf '%-22s %6s %8d\n' total "" "$SECONDS"
  fi
  rm -rf "$logs"
  exit "$status"
}
trap report EXIT

# result_of LOG STATUS: the result column, with ctest's count of tests and skips.
result_of() {
  local log=$1 status=$2 total skipped result
  case $status in
    0) ;;
    124 | 137) echo "FAILED (over its time limit)"; return ;;
    *) echo "FAILED (exit $status)"; return ;;
  esac
  total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -n 1)
  skipped=$(grep -c '(Skipped)$' "$log" || true)
  if [ -n "$total" ]; then
    result="passed ($total tests"
    [ "$skipped" -gt 0 ] && result="$result, $skipped skipped"
    echo "$result)"
  elif grep -q 'SKIPPED' "$log"; then
    echo "skipped ($(grep -m 1 'SKIPPED' "$log"))"
  else
    echo passed
  fi
}

# stage ORDER NAME LIMIT COMMAND...: runs COMMAND (a program or a function of
# this script), stopped with all it started after LIMIT seconds, its output
# shown and kept; records the stage's row (ORDER: its place in the table) and
# returns COMMAND's status.
stage() {
  # The command's status, not tee's: also in a lane, whose shell starts
  # without the options set above.
  set -o pipefail
  local order=$1 name=$2 limit=$3 start=$SECONDS status=0
  shift 3
  local log=$logs/stage-$order.log
  echo "== $name"
  timeout -k 30 "$limit" bash -c '"$@"' "$name" "$@" 2>&1 | tee "$log" || status=${PIPESTATUS[0]}
  printf '%s|%s|%s|%s\n' "$name" "$limit" $((SECONDS - start)) "$(result_of "$log" "$status")" \
    >"$logs/rows/$order"
  return "$status"
}

# lane NAME FUNCTION: runs FUNCTION (stages, one after another) in the
# background, its output kept for lane_done. A lane is a session of its own,
# so that report() can stop all it started.
lane() {
  setsid bash -c '"$@"' "$1" "$2" >"$logs/lane-$1.out" 2>&1 &
  lanes+=($!)
  echo $! >"$logs/lane-$1.pid"
}
# lane_done NAME: waits for the lane, prints its output, returns its status.
lane_done() {
  local status=0
  wait "$(cat "$logs/lane-$1.pid")" || status=$?
  echo "== lane: $1"
  cat "$logs/lane-$1.out"
  return "$status"
}

# Tests that share a display hold a lock on it (RESOURCE_LOCK display), so
# the others run beside them.
ctest_run() {
  local run=(ctest --test-dir "$build_dir" --output-on-failure --timeout 1500 -j2 "$@")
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

# ---- the lanes beside the main one ----------------------------------------------
# Their GUI tests get virtual displays of their own, never the one the main
# lane's tests use (where the pointer moves for them).
alone() { env -u DISPLAY -u WAYLAND_DISPLAY "$@"; }

# wait_for_file FILE [SECONDS]: until another lane has written FILE (a step
# of its done), at most SECONDS when given.
wait_for_file() {
  local end=$((SECONDS + ${2:-999999}))
  while [ ! -f "$1" ] && [ $SECONDS -lt $end ]; do sleep 1; done
}

# The packages of the later stages, then the Windows stage (cross-builds
# wxWidgets, the programs and the tests; Wine).
windows_lane() {
  export ORVANE_BUILD_NICE=5
  # dpkg installs for one at a time: the build's packages first.
  wait_for_file "$logs/build-packages.done"
  echo "== packages for the later stages"
  scripts/install-deps.sh --stages || echo "(each stage installs what it still lacks)"
  : >"$logs/packages.done"
  stage 10 windows 3600 alone scripts/windows/stage.sh
}

# The tests again under the sanitizers (a build of their own).
sanitizer_lane() {
  export ORVANE_BUILD_NICE=5
  wait_for_file "$logs/build-packages.done"
  stage 08 sanitizers 3000 alone scripts/robustness/sanitize.sh
}

# The build, once the packages it needs are there; then, as it comes after
# it, the wait for the later stages' packages (installed beside the build).
build() {
  set -euo pipefail
  scripts/install-deps.sh
  touch "$logs/build-packages.done"
  # Line tables only (-g1): a failure still names its file and line, and
  # the build takes less time than with the full debug information.
  scripts/build.sh -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
  [ -n "$quick" ] || wait_for_file "$logs/packages.done" 900
}

export build_dir quick logs
export -f result_of stage ctest_run alone wait_for_file windows_lane sanitizer_lane build

# ---- the stages -------------------------------------------------------------------
if [ -z "$quick" ]; then
  lane windows windows_lane
  lane sanitizers sanitizer_lane
fi
stage 00 build 3600 build
labels_complete
stage 01 "unit, gui, convert" 900 ctest_run -L '^(unit|gui|convert)$'
[ -n "$quick" ] && exit 0

# Against a private PipeWire daemon and WirePlumber, never the user's
# (skipped where they cannot be had, see tests/pipewire/with-pipewire.sh).
stage 02 pipewire 900 ctest_run -L '^pipewire$'
# The backend and the program against the kernel's vivid driver (skipped
# where it cannot be had, see scripts/with-vivid.sh).
stage 03 "device (vivid)" 2700 ctest_run -L '^device$'
# Fault sweep, soak and the fuzz replays; summary.sh reads this run's log.
stage 04 robustness 900 ctest_run -L '^robustness$'
scripts/robustness/summary.sh "$build_dir"
stage 05 package 600 ctest_run -L '^package$'
# The demo under valgrind; a minute of fuzzing per target (clang).
stage 06 valgrind 900 scripts/robustness/valgrind-demo.sh "$build_dir"
stage 07 fuzzing 600 scripts/robustness/fuzz.sh 60

status=0
lane_done sanitizers || status=1
lane_done windows || status=1
exit "$status"
