#!/usr/bin/env bash
# How often the program wakes up: the voluntary context switches of all its
# threads (each one a sleep that ended) per second, over S seconds after a
# few seconds to settle, in two states:
#   streaming  the demo program showing Demo Camera 1 in its best mode
#   waiting    the viewer with no camera to open (V4L2, no device nodes): the
#              window without a camera, as while one is lost
# Under a private Xvfb. Not a test.
#
# Usage: bench/wakeups.sh [build-dir] [S]
# A build directory that is not there yet is configured in Release.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
seconds=${2:-10}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 2
fi
cmake --build "$build" -j"$(nproc)" --target orvane-camera orvane-camera-demo ||
  exit 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# switches PID: the voluntary context switches of all its threads so far.
switches() {
  cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'
}

# measure NAME COMMAND...: starts COMMAND, lets it settle for 5 s, then
# counts for S seconds.
measure() {
  local name=$1 pid before after
  shift
  "$@" >"$work/$name.log" 2>&1 &
  pid=$!
  sleep 5
  before=$(switches "$pid")
  sleep "$seconds"
  after=$(switches "$pid")
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  awk -v n="$name" -v d=$((after - before)) -v s="$seconds" \
    'BEGIN { printf "wakeups: %-10s %6.1f a second\n", n, d / s }'
}

inner() {
  local build=$1 work=$2 seconds=$3
  export GDK_SCALE=1 NO_AT_BRIDGE=1
  measure streaming "$build/orvane-camera-demo"
  if ls /dev/video* >/dev/null 2>&1; then
    echo "wakeups: waiting    skipped (this machine has video device nodes)"
  else
    measure waiting env ORVANE_CAMERA_BACKEND=v4l2 "$build/orvane-camera"
  fi
}

if [ "${WAKEUPS_INNER:-}" = 1 ]; then
  inner "$build" "$work" "$seconds"
  exit
fi
WAKEUPS_INNER=1 xvfb-run -a -s "-screen 0 1600x1200x24" "$0" "$build" "$seconds"
