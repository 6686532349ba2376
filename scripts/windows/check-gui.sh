#!/usr/bin/env bash
# Runs a Windows build of the program under Wine on a virtual display (Xvfb)
# and checks it as a person would: the frameless, topmost 800 x 600 window, its
# picture, and closing it with Escape and Yes.
#   check-gui.sh demo   <orvane-camera-demo.exe> <output dir>: the picture shows the demo's colour bars
#   check-gui.sh camera <orvane-camera.exe> <output dir>: no camera under Wine, so an error box
#                       and the waiting picture
# Needs WINEPREFIX set up; every Wine call is bounded by timeout.
set -euo pipefail
mode=$1
exe=$2
out=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"

fail() { echo "check-gui($mode): FAIL: $*" >&2; exit 1; }
note() { echo "check-gui($mode): $*" >&2; }

# A display of our own; its number comes back through the descriptor.
display_file=$(mktemp)
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
wine_pid=""
cleanup() {
  [ -n "$wine_pid" ] && kill "$wine_pid" 2>/dev/null || true
  timeout 20 wineserver -k 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  rm -f "$display_file"
}
trap cleanup EXIT
for _ in $(seq 1 50); do [ -s "$display_file" ] && break; sleep 0.2; done
[ -s "$display_file" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$display_file")"

# A GUI program in a prefix whose server still serves a display-less run hangs.
timeout 60 wineserver -w || true
timeout 180 wine "$exe" >"$out/$mode-wine.log" 2>&1 &
wine_pid=$!

windows() { xdotool search --name '^Orvane Camera$' 2>/dev/null || true; }
main=""
for _ in $(seq 1 120); do
  main=$(windows | head -1)
  [ -n "$main" ] && break
  kill -0 "$wine_pid" 2>/dev/null || fail "the program ended before its window opened"
  sleep 0.5
done
[ -n "$main" ] || fail "no window titled 'Orvane Camera' within 60 s"

# Frameless: Motif hints with the decorations flag (2) set and no decorations.
read -r flags _ decorations _ < <(xprop -id "$main" _MOTIF_WM_HINTS | sed -n 's/.*= //p' | tr -d ',')
[ -n "${flags:-}" ] || fail "the window has no _MOTIF_WM_HINTS"
(( (flags & 2) != 0 && decorations == 0 )) || fail "the window has decorations (hints $flags, $decorations)"
xprop -id "$main" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE || fail "the window is not topmost"
xprop -id "$main" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR || fail "the window has a taskbar button"
geometry=$(xdotool getwindowgeometry "$main" | sed -n 's/.*Geometry: //p')
[ "$geometry" = "800x600" ] || fail "the window is $geometry, not 800x600"
note "window $main: frameless, topmost, no taskbar button, $geometry"

other_window() { windows | grep -vx "$main" | head -1 || true; }
shot() { import -window root -depth 8 -type TrueColor "ppm:$out/$1.ppm" && convert "$out/$1.ppm" "$out/$1.png"; }

if [ "$mode" = demo ]; then
  seen=""
  for i in $(seq 1 30); do
    shot demo
    if seen=$(python3 "$here/bar-colours.py" "$out/demo.ppm"); then break; fi
    seen=""
    sleep 1
  done
  [ -n "$seen" ] || fail "no camera picture within 30 s ($(python3 "$here/bar-colours.py" "$out/demo.ppm" || true))"
  note "picture shown: $seen (screenshot $out/demo.png)"
else
  # The start-up failure is reported in an error box over the window.
  box=""
  for _ in $(seq 1 40); do
    box=$(xdotool search --name 'Error' 2>/dev/null | head -1 || true)
    [ -n "$box" ] && break
    sleep 0.5
  done
  [ -n "$box" ] || fail "no error box about the missing camera"
  note "error box shown: '$(xdotool getwindowname "$box")'"
  shot camera
  if python3 "$here/bar-colours.py" "$out/camera.ppm" >/dev/null; then
    fail "a picture is shown without a camera"
  fi
  note "waiting picture shown (screenshot $out/camera.png)"
  xdotool windowfocus "$box" key Return
  for _ in $(seq 1 20); do xdotool search --name 'Error' >/dev/null 2>&1 || break; sleep 0.5; done
fi

# Escape asks whether to close; Yes (the default button) closes.
xdotool windowfocus "$main" key Escape
question=""
for _ in $(seq 1 20); do
  question=$(other_window)
  [ -n "$question" ] && break
  sleep 0.5
done
[ -n "$question" ] || fail "Escape did not ask whether to close"
shot question
xdotool windowfocus "$question" key Return
for _ in $(seq 1 40); do kill -0 "$wine_pid" 2>/dev/null || break; sleep 0.5; done
kill -0 "$wine_pid" 2>/dev/null && fail "the program did not end after Escape and Yes"
status=0
wait "$wine_pid" || status=$?
wine_pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"
note "closed by Escape and Yes, exit status 0"
rm -f "$out"/*.ppm
