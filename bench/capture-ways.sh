#!/usr/bin/env bash
# What showing vivid costs through PipeWire and straight through V4L2: builds
# orvane-capture-ways-bench in Release and runs it inside scripts/with-vivid.sh
# twice, with ORVANE_CAMERA_BACKEND=v4l2 and no daemon, then inside
# tests/vivid/with-pipewire-session.sh with ORVANE_CAMERA_BACKEND=pipewire,
# and prints a table of the CPU per frame of the program and of the daemon.
# Not a test. About 2 minutes with the VM's boot under emulation.
#
# Usage: bench/capture-ways.sh [build-dir] [benchmark options...]
# The results stay in BUILD/capture-ways-out (v4l2.json, pipewire.json, the
# camera's formats, the VM's log).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# ---- inside with-vivid.sh, as root ---------------------------------------------
if [ "${1:-}" = --run ]; then
  bench=$2
  shift 2
  out=${VIVID_OUT:?}
  echo "capture-ways: the camera's YUYV modes (v4l2-ctl --list-formats-ext):"
  v4l2-ctl -d /dev/video0 --list-formats-ext | tee "$out/formats.txt" | awk '
    function flush() { if (size != "") print "  " size ": up to " fps " fps"; size = "" }
    /\[[0-9]+\]:/ { flush(); yuyv = /YUYV/; next }
    yuyv && /Size:/ { flush(); size = $3 }
    yuyv && /Interval:/ { fps = substr($4, 2) }
    END { flush() }'
  echo "capture-ways: V4L2 straight, no PipeWire daemon"
  ORVANE_CAMERA_BACKEND=v4l2 timeout -k 5 120 "$bench" \
    --benchmark_out="$out/v4l2.json" --benchmark_out_format=json "$@" || exit 1
  echo "capture-ways: through PipeWire"
  PW_SESSION_TIMEOUT=120 "$root/tests/vivid/with-pipewire-session.sh" -- \
    env ORVANE_CAMERA_BACKEND=pipewire timeout -k 5 120 "$bench" --benchmark_filter=ShowCamera \
    --benchmark_out="$out/pipewire.json" --benchmark_out_format=json "$@"
  exit
fi

# ---- on this machine -------------------------------------------------------------
build=${1:-$root/build-bench}
[ $# -gt 0 ] && shift
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_BENCHMARKS=ON >/dev/null || exit 2
cmake --build "$build" -j"$(nproc)" --target orvane-capture-ways-bench || exit 2
out=$build/capture-ways-out
rm -rf "$out" && mkdir -p "$out" || exit 2

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
packages="pipewire pipewire-bin wireplumber libspa-0.2-modules udev dbus python3 v4l-utils"
"$root/scripts/with-vivid.sh" --out "$out" --packages "$packages" -- \
  "$root/bench/capture-ways.sh" --run "$build/bench/orvane-capture-ways-bench" "$@" \
  2> >(tee "$out/with-vivid.log" >&2)
status=$?
wait  # for tee
[ -s "$out/v4l2.json" ] && [ -s "$out/pipewire.json" ] || { echo "capture-ways: no results (status $status)" >&2; exit 1; }

if grep -q '^with-vivid: booting .*(tcg' "$out/with-vivid.log"; then
  machine="a VM under emulation (qemu TCG): absolute times are those of emulated code, read the ratios"
elif grep -q '^with-vivid: booting' "$out/with-vivid.log"; then
  machine="a VM under KVM"
else
  machine="this machine's own kernel"
fi

echo "capture-ways: this machine's load average before and after: $load_before / $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$out/v4l2.json" "$out/pipewire.json" "$machine" <<'EOF'
import json, sys

def rows(path):
    """Each benchmark's median when repeated, else its one run."""
    found = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("error_occurred"):
            print("%s: %s" % (b["name"], b.get("error_message")))
            continue
        median = b.get("aggregate_name") == "median"
        if b.get("run_type") == "aggregate" and not median:
            continue
        # Without the suffixes of its settings (iterations:120/process_time/...).
        name = "/".join(part for part in b["run_name"].split("/")
                        if ":" not in part and part not in ("process_time", "real_time"))
        if median or name not in found:
            found[name] = b
    return found

v4l2, pipewire = rows(sys.argv[1]), rows(sys.argv[2])
print("\nCPU per frame shown, vivid YUYV, measured on %s." % sys.argv[3])
print("%-9s %-9s %5s %9s %5s %8s %7s %7s %8s %8s %7s %7s %7s %7s %7s" % (
    "way", "mode", "poll", "fps", "reads", "program", "daemon", "wirepl", "sum", "convert",
    "PW/V4L2", "same", "extra", "memcpy", "copies"))
breakdown = []
short = []
for mode in ("640x480", "1280x720"):
    copy = v4l2.get("Memcpy/Yuy2/" + mode)
    copy_ms = copy["cpu_time"] if copy else float("nan")
    for poll in ("1ms", "33ms"):
        base = None
        for way, found in (("v4l2", v4l2), ("pipewire", pipewire)):
            b = found.get("ShowCamera/%s/Yuy2/%s/poll%s" % (way, mode, poll))
            if b is None:
                print("%-9s %-9s %5s   (no result)" % (way, mode, poll))
                continue
            program, daemon, manager = b["cpu_time"], b.get("daemonMs", 0.0), b.get("managerMs", 0.0)
            total, convert = program + daemon + manager, b.get("convertMs", 0.0)
            line = "%-9s %-9s %5s %9s %5.1f %8.3f %7.3f %7.3f %8.3f %8.3f" % (
                way, mode, poll, "%.1f/%g" % (b.get("fps", 0), b.get("modeFps", 0)),
                b.get("reads", 0), program, daemon, manager, total, convert)
            if base is None:
                base = (total, convert)
                print(line + " %7s %7s %7s %7.3f" % ("", "", "", copy_ms))
            elif convert > 0 and base[1] > 0:
                # In the time of the V4L2 run: the conversion is the same work both ways.
                same = total * base[1] / convert
                extra = same - base[0]
                print(line + " %7.2f %7.2f %7.3f %7.3f %7.1f" % (
                    total / base[0], same / base[0], extra, copy_ms, extra / copy_ms))
            if b.get("fps", 0) < 0.95 * b.get("modeFps", 0):
                short.append("%s %s poll %s" % (way, mode, poll))
            tick = b.get("tickMs", 0.0)
            breakdown.append("%-9s %-9s %5s %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f   %s" % (
                way, mode, poll, tick, b.get("readMs", 0.0), b.get("copyMs", 0.0), convert,
                b.get("releaseMs", 0.0), program - tick, b.get("daemonRunMs", 0.0),
                b.get("label", "")))
print("""ms per frame. poll: how often the reader is asked; fps: received / the mode's rate;
reads: reads per frame shown; sum: program + pipewire daemon + wireplumber; convert:
converting and scaling, the same work both ways; PW/V4L2: the ratio of the sums;
same: that ratio with the PipeWire run's times scaled by convert V4L2 / convert PW, so
that the two runs are compared at one speed of the machine (which drifts under
emulation with the host's load); extra: the PipeWire path's extra CPU per frame at
that speed; copies: extra in memcpys of the frame.""")
if short:
    print("\nWARNING: frames came slower than the mode's rate (%s): the machine was too busy"
          " to keep up; run again." % ", ".join(short))
print("\nWhere the program's CPU goes (ms per frame): the thread that reads, copies and")
print("converts, and of it the reads, the copy of the buffer, converting and scaling,")
print("giving the buffer back; the other threads (PipeWire's loop); the daemon's CPU")
print("by the scheduler's nanosecond count (the cross-check of utime+stime).")
print("%-9s %-9s %5s %8s %8s %8s %8s %8s %8s %8s   %s" % (
    "way", "mode", "poll", "tick", "read", "copy", "convert", "release", "loop", "daemon", "camera"))
for line in breakdown:
    print(line)
EOF
