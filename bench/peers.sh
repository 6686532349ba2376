#!/usr/bin/env bash
# Whole programs side by side: the demo program showing a recording through
# its replay camera, and two general players showing the same file at the
# same rate in a frameless window of the same size at the same place, one
# program at a time on one X server. Each run goes through frame-watch
# (bench/tools/frame-watch.c), which starts the program, waits for its first
# picture and then measures for 20 s: CPU of the program and of the X server,
# frames shown (paint bursts seen through XDamage), private memory, and the
# time from exec to the first picture. Repetitions are interleaved and the
# order of the programs turns at each one. Not a test.
#
# Usage: bench/peers.sh [--reps N] [--seconds S] [--rows 1,2,3,4] [--out FILE]
#                       [--programs LIST] [--build DIR] [--recordings DIR]
#                       [--baseline DIR]
#   --programs  configurations to run, from: ours mpv-x11 mpv-gpu
#               ffplay-software ffplay-opengl (default: ours mpv-x11 ffplay-software)
#   --recordings  a folder of recordings to use instead of making them
#   --baseline  also runs DIR/orvane-camera-demo (an earlier build) as
#               ours-baseline, in the same interleaved repetitions: before and
#               after a change from one run
# Uses $DISPLAY when there is one, else a private Xvfb (1920x1200x24).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

reps=3
seconds=20
rows=1,2,3,4
out=""
programs="ours mpv-x11 ffplay-software"
build=$root/build-peers
recordings=""
baseline=""
# Where every window goes: the same place for every program.
at_x=40
at_y=40

usage() {
  sed -n '13,21p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case $1 in
    --reps) reps=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --rows) rows=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --programs) programs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --recordings) recordings=$2; shift 2 ;;
    --baseline) baseline=$(cd "$2" && pwd); shift 2 ;;
    *) usage ;;
  esac
done

# One row: recording, window in device pixels, GDK_SCALE for ours.
row_spec() {
  case $1 in
    1) echo "grain-1920x1080-30fps.mjpeg 800x450 1" ;;
    2) echo "grain-1920x1080-30fps.mjpeg 1280x720 1" ;;
    3) echo "bars-1280x720-30fps.yuyv 800x450 1" ;;
    4) echo "grain-1920x1080-30fps.mjpeg 1600x900 2" ;;
    *) echo "peers: no row $1" >&2; exit 2 ;;
  esac
}

work=$(mktemp -d /tmp/orvane-peers.XXXXXX)
xvfb_pid=""
watch_pid=""
cleanup() {
  if [ -n "$watch_pid" ]; then
    kill "$watch_pid" 2>/dev/null || true  # it ends the program it started
    wait "$watch_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

install_packages() {
  # The players, the X tools, what frame-watch is built against, and what
  # the program itself needs.
  "$root/scripts/install-deps.sh" --program mpv ffmpeg xvfb xauth x11-utils xdotool \
    gcc libc6-dev libx11-dev libxdamage-dev libxfixes-dev python3 iproute2
}

build_programs() {
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
      -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCHMARKS=OFF >/dev/null
  fi
  cmake --build "$build" --target orvane-camera-demo -j"$(nproc)"
  local source=$root/bench/tools/frame-watch.c
  if [ ! -x "$build/frame-watch" ] || [ "$source" -nt "$build/frame-watch" ]; then
    cc -O2 -Wall -Wextra -o "$build/frame-watch" "$source" -lXdamage -lXfixes -lX11
  fi
}

make_recordings() {
  if [ -z "$recordings" ]; then
    recordings=$build/recordings
    if [ ! -s "$recordings/grain-1920x1080-30fps.mjpeg" ] ||
       [ ! -s "$recordings/bars-1280x720-30fps.yuyv" ]; then
      [ -x "$root/scripts/make-recordings.sh" ] ||
        { echo "peers: no scripts/make-recordings.sh here; give --recordings DIR" >&2; exit 2; }
      "$root/scripts/make-recordings.sh" "$recordings"
    fi
  fi
}

# The process that listens on the display's socket, for its CPU; empty when
# it cannot be found (another user's server).
x_server_pid() {
  local number=${DISPLAY#*:}
  number=${number%%.*}
  ss -xlpH src "/tmp/.X11-unix/X$number" 2>/dev/null | sed -n 's/.*pid=\([0-9]*\).*/\1/p' | head -n 1
}

start_x() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    xserver=$(x_server_pid)
    x_origin="the current display $DISPLAY"
  else
    # -displayfd: a free display number, whatever other servers run here.
    Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    local waited=0
    until [ -s "$work/display" ]; do
      sleep 0.1
      waited=$((waited + 1))
      [ $waited -lt 100 ] || { echo "peers: Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
    done
    export DISPLAY=:$(cat "$work/display")
    xserver=$xvfb_pid
    x_origin="a private Xvfb on $DISPLAY, 1920x1200x24"
  fi
  echo "peers: on $x_origin; X server process ${xserver:-not found (its CPU is not measured)}"
}

# The command line of one configuration showing FILE (WxHfps in its name)
# into a window of SIZE device pixels; printed one argument a line.
command_of() {
  local program=$1 file=$2 size=$3
  local name
  name=$(basename "$file")
  [[ $name =~ -([0-9]+)x([0-9]+)-([0-9]+)fps\.([a-z0-9]+)$ ]] ||
    { echo "peers: $name is not <name>-<W>x<H>-<fps>fps.<ext>" >&2; exit 2; }
  local w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} fps=${BASH_REMATCH[3]} ext=${BASH_REMATCH[4]}
  local -a mpv_format ffplay_format
  case $ext in
    mjpeg)
      mpv_format=(--demuxer-lavf-format=mjpeg "--demuxer-lavf-o=framerate=$fps")
      ffplay_format=(-f mjpeg -framerate "$fps") ;;
    yuyv | nv12)
      local pixels=yuyv422
      [ "$ext" = nv12 ] && pixels=nv12
      mpv_format=(--demuxer=rawvideo "--demuxer-rawvideo-w=$w" "--demuxer-rawvideo-h=$h"
        "--demuxer-rawvideo-mp-format=$pixels" "--demuxer-rawvideo-fps=$fps")
      ffplay_format=(-f rawvideo -pixel_format "$pixels" -video_size "${w}x$h" -framerate "$fps") ;;
    *) echo "peers: no player options for .$ext" >&2; exit 2 ;;
  esac
  # Frameless, looping, no audio, nothing drawn over the picture.
  local -a mpv_common=(mpv --no-config --no-border "--geometry=$size+$at_x+$at_y"
    --loop-file=inf --no-audio --osd-level=0 --no-osc --really-quiet --no-input-terminal)
  local -a ffplay_common=(ffplay -hide_banner -loglevel error -an -noborder
    -x "${size%x*}" -y "${size#*x}" -left "$at_x" -top "$at_y" -loop 0)
  case $program in
    ours) printf '%s\n' "$build/orvane-camera-demo" "$file" ;;
    ours-baseline) printf '%s\n' "$baseline/orvane-camera-demo" "$file" ;;
    mpv-x11) printf '%s\n' "${mpv_common[@]}" --vo=x11 "${mpv_format[@]}" "$file" ;;
    mpv-gpu) printf '%s\n' "${mpv_common[@]}" --vo=gpu --gpu-sw=yes "${mpv_format[@]}" "$file" ;;
    ffplay-software) printf '%s\n' env SDL_RENDER_DRIVER=software "${ffplay_common[@]}" "${ffplay_format[@]}" -i "$file" ;;
    ffplay-opengl) printf '%s\n' env SDL_RENDER_DRIVER=opengl "${ffplay_common[@]}" "${ffplay_format[@]}" -i "$file" ;;
    *) echo "peers: no program $program" >&2; exit 2 ;;
  esac
}

# One run; appends a line to $work/results.
run_one() {
  local row=$1 program=$2 rep=$3
  local file size scale
  read -r file size scale < <(row_spec "$row")
  local -a command
  mapfile -t command < <(command_of "$program" "$recordings/$file" "$size")
  local -a watch=("$build/frame-watch" --seconds "$seconds" --xpid "${xserver:-0}")
  # Ours opens at 800x600 logical and letterboxes: it is given the row's
  # size, as a user would drag it. The players open at that size themselves.
  [[ $program = ours* ]] && watch+=(--size "$size" --at "$at_x,$at_y")
  # A private, empty home: no saved choice of camera, the same for everyone.
  rm -rf "$work/home" && mkdir -p "$work/home/.config" "$work/home/run" && chmod 700 "$work/home/run"
  local result status=0
  HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/home/run \
    GDK_SCALE=$scale GDK_DPI_SCALE=1 \
    "${watch[@]}" -- "${command[@]}" >"$work/run.out" 2>"$work/run.err" &
  watch_pid=$!
  wait "$watch_pid" || status=$?
  watch_pid=""
  result=$(cat "$work/run.out")
  if [ $status -ne 0 ] || [ -z "$result" ]; then
    result="failed=$(tail -1 "$work/run.err" | tr ' ' '_')"
  fi
  echo "row $row, $program, repetition $rep: $result"
  echo "row=$row program=$program rep=$rep $result" >>"$work/results"
}

measure() {
  : >"$work/results"
  local -a order
  read -r -a order <<<"$programs"
  local rep row i
  for ((rep = 1; rep <= reps; rep++)); do
    for row in ${rows//,/ }; do
      for ((i = 0; i < ${#order[@]}; i++)); do
        # The order turns at each repetition, so that no program always
        # follows the same one.
        run_one "$row" "${order[$(((i + rep - 1) % ${#order[@]}))]}" "$rep"
      done
    done
  done
}

report() {
  local load
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  python3 - "$work/results" "$seconds" "$reps" "$x_origin" "$load_before" "$load" "$programs" "$(nproc)" <<'EOF' |
import re, statistics, sys

results, seconds, reps, x_origin, load_before, load_after, programs, cores = sys.argv[1:9]
seconds = float(seconds)
rows = {
    "1": ("grain-1920x1080-30fps.mjpeg", "800x450", "ours at scale 1"),
    "2": ("grain-1920x1080-30fps.mjpeg", "1280x720", "ours at scale 1"),
    "3": ("bars-1280x720-30fps.yuyv", "800x450", "ours at scale 1"),
    "4": ("grain-1920x1080-30fps.mjpeg", "1600x900", "ours at GDK_SCALE=2, 800x450 logical"),
}
runs = [dict(kv.split("=", 1) for kv in line.split()) for line in open(results)]

def median(values):
    return statistics.median(values) if values else None

def cell(value, fmt):
    return "n/a" if value is None else fmt % value

print("# Whole programs side by side\n")
print("%s s per run after the first picture, median of %s interleaved repetitions; "
      "on %s; %s cores, load average %s before and %s after.\n"
      % (int(seconds), reps, x_origin, cores, load_before, load_after))
for row in dict.fromkeys(r["row"] for r in runs):
    name, size, note = rows[row]
    fps = float(re.search(r"-(\d+)fps\.", name).group(1))
    print("## Row %s: %s into %s (%s)\n" % (row, name, size, note))
    print("| Program | CPU program % | CPU X server % | CPU total % | Frames shown (expected) "
          "| Private MiB | Start-up ms | Runs |")
    print("|---|---:|---:|---:|---:|---:|---:|---|")
    totals = {}
    for program in programs.split():
        mine = [r for r in runs if r["row"] == row and r["program"] == program]
        good = [r for r in mine if "failed" not in r]
        notes = ["%s: %s" % (r["rep"], r["failed"].replace("_", " ")) for r in mine if "failed" in r]
        windows = sorted({r["window"].split("+")[0] for r in good})
        if windows != [size] and good:
            notes.append("window " + ", ".join(windows))
        span = lambda r: float(r["span_s"])
        cpu_p = median([100 * float(r["cpu_program_s"]) / span(r) for r in good])
        cpu_x = median([100 * float(r["cpu_x_s"]) / span(r) for r in good if float(r["cpu_x_s"]) >= 0])
        cpu_t = median([100 * (float(r["cpu_program_s"]) + max(0.0, float(r["cpu_x_s"]))) / span(r)
                        for r in good])
        frames = median([int(r["frames"]) for r in good])
        private = median([int(r["private_kib"]) / 1024 for r in good])
        startup = median([float(r["startup_ms"]) for r in good])
        totals[program] = cpu_t
        print("| %s | %s | %s | %s | %s (%d) | %s | %s | %d/%d%s |" % (
            program, cell(cpu_p, "%.1f"), cell(cpu_x, "%.1f"), cell(cpu_t, "%.1f"),
            cell(frames, "%.0f"), seconds * fps, cell(private, "%.0f"), cell(startup, "%.0f"),
            len(good), len(mine), "; " + "; ".join(notes) if notes else ""))
    peers = {p: t for p, t in totals.items() if not p.startswith("ours") and t is not None}
    if peers:
        lightest = min(peers, key=peers.get)
        for mine in ("ours-baseline", "ours"):
            if totals.get(mine) is not None:
                print("\nCPU total, %s / lightest peer (%s): %.2f"
                      % (mine, lightest, totals[mine] / peers[lightest]))
    print()
EOF
  if [ -n "$out" ]; then tee "$out"; else cat; fi
}

# Every row and program is known before anything is built or run.
for row in ${rows//,/ }; do row_spec "$row" >/dev/null; done
if [ -n "$baseline" ]; then
  [ -x "$baseline/orvane-camera-demo" ] || { echo "peers: no $baseline/orvane-camera-demo" >&2; exit 2; }
  programs="ours-baseline $programs"
fi
for program in $programs; do command_of "$program" x-1x1-1fps.mjpeg 1x1 >/dev/null; done

install_packages
build_programs
make_recordings
start_x
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
measure
report
