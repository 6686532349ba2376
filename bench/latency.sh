#!/usr/bin/env bash
# The time from a frame's capture to the end of the paint that shows it: runs
# orvane-latency-bench on the demo cameras under Xvfb, then
# orvane-latency-platform-bench against vivid inside scripts/with-vivid.sh
# (straight through V4L2). Not a test. The vivid half takes a few minutes
# with the VM's boot under emulation; --demo-only or --vivid-only runs one half.
#
# Usage: bench/latency.sh [--demo-only|--vivid-only] [build-dir] [SECONDS]
# A build directory that is not there yet is configured in Release. The
# vivid half's output stays in BUILD/latency-out (the camera's formats, the
# VM's log).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# ---- inside with-vivid.sh, as root ---------------------------------------------
if [ "${1:-}" = --run ]; then
  bench=$2
  seconds=$3
  out=${VIVID_OUT:?}
  echo "latency: the camera's YUYV modes (v4l2-ctl --list-formats-ext):"
  v4l2-ctl -d /dev/video0 --list-formats-ext | tee "$out/formats.txt" | awk '
    function flush() { if (size != "") print "  " size ": " rates " fps"; size = ""; rates = "" }
    /\[[0-9]+\]:/ { flush(); yuyv = /YUYV/; next }
    yuyv && /Size:/ { flush(); size = $3 }
    yuyv && /Interval:/ { rates = rates (rates == "" ? "" : " ") substr($4, 2) }
    END { flush() }'
  # vivid stamps a frame with the end of its frame period by default, while
  # it hands the buffer out at the period's start: a stamp up to one period
  # after the read. At the start of exposure the stamp is when the buffer
  # was done.
  v4l2-ctl -d /dev/video0 -c timestamp_source=1 &&
    echo "latency: vivid's $(v4l2-ctl -d /dev/video0 -C timestamp_source)"
  GDK_SCALE=1 ORVANE_CAMERA_BACKEND=v4l2 timeout -k 5 $((4 * seconds + 120)) \
    xvfb-run -a -s "-screen 0 1600x1200x24" "$bench" --seconds "$seconds"
  exit
fi

# ---- on this machine -------------------------------------------------------------
half=both
case "${1:-}" in --demo-only) half=demo; shift ;; --vivid-only) half=vivid; shift ;; esac
build=${1:-$root/build-bench}
seconds=${2:-20}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_BENCHMARKS=ON >/dev/null || exit 2
fi
targets=""
[ $half = vivid ] || targets="orvane-latency-bench"
[ $half = demo ] || targets="$targets orvane-latency-platform-bench"
cmake --build "$build" -j"$(nproc)" --target $targets || exit 2

if [ $half != vivid ]; then
  echo "latency: demo cameras, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  GDK_SCALE=1 xvfb-run -a -s "-screen 0 1600x1200x24" "$build/bench/orvane-latency-bench" \
    --seconds "$seconds" || exit 1
fi
[ $half = demo ] && exit 0

out=$build/latency-out
rm -rf "$out" && mkdir -p "$out" || exit 2
echo "latency: vivid, load average $(cut -d' ' -f1-3 /proc/loadavg)"
"$root/scripts/with-vivid.sh" --out "$out" --packages "xvfb xauth v4l-utils" -- \
  "$root/bench/latency.sh" --run "$build/bench/orvane-latency-platform-bench" "$seconds" \
  2> >(tee "$out/with-vivid.log" >&2)
status=$?
wait  # for tee
if grep -q '^with-vivid: booting .*(tcg' "$out/with-vivid.log"; then
  echo "latency: vivid ran in a VM under emulation (qemu TCG): its times are those of emulated code"
fi
exit $status
