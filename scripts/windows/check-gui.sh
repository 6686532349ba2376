#!/usr/bin/env bash
# Runs a Windows build of the program under Wine on a virtual display (Xvfb)
# and checks it as a person would: the frameless, topmost 800 x 600 window, its
# picture, and closing it with Escape and Yes.
#   check-gui.sh demo     <orvane-camera-demo.exe> <output dir>: the picture shows the demo's colour
#                         bars, letterboxed and sharp
#   check-gui.sh camera   <orvane-camera.exe> <output dir>: no camera under Wine, so an error box
#                         and the waiting picture
#   check-gui.sh demo-192 <orvane-camera-demo.exe> <output dir>: the demo at 192 DPI (200 %): the
#                         window, the resize band and the minimum twice as many pixels, the picture
#                         sharp at the pixels it covers; the prefix is set back to 96 DPI at the end
# Needs WINEPREFIX set up; every Wine call is bounded by timeout.
set -euo pipefail
mode=$1
exe=$2
out=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"

fail() { echo "check-gui($mode): FAIL: $*" >&2; exit 1; }
note() { echo "check-gui($mode): $*" >&2; }
# A fault the later checks do not depend on: reported, and the run goes on.
problems=0
problem() { echo "check-gui($mode): FAIL: $*" >&2; problems=$(( problems + 1 )); }

case $mode in
  demo | camera) dpi=96 screen=1280x1024 ;;
  # Room for the 1600 x 1200 window and a drag to its right.
  demo-192) dpi=192 screen=2560x1600 ;;
  *) echo "usage: $0 demo|camera|demo-192 <program.exe> <output dir>" >&2; exit 2 ;;
esac
scale=$(( dpi / 96 ))
# The demo opens its first camera in its best mode.
demo_frame=1920x1080

# Wine has one DPI for all screens, read from the prefix when a program
# starts. Its server writes the registry when it ends; waiting for that also
# keeps a display-less server from serving the program.
set_dpi() {
  env -u DISPLAY timeout 60 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels \
    /t REG_DWORD /d "$1" /f >/dev/null 2>&1 && timeout 60 wineserver -w
}

# A display of our own; its number comes back through the descriptor.
display_file=$(mktemp)
Xvfb -displayfd 5 -screen 0 "${screen}x24" -nolisten tcp 5>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
wine_pid=""
cleanup() {
  [ -n "$wine_pid" ] && kill "$wine_pid" 2>/dev/null || true
  timeout 20 wineserver -k 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  rm -f "$display_file"
  # Whatever happened, the steps after this one find the prefix at 96 DPI.
  if [ "$dpi" -ne 96 ]; then
    set_dpi 96 || echo "check-gui($mode): FAIL: the prefix could not be set back to 96 DPI" >&2
  fi
}
trap cleanup EXIT
if [ "$dpi" -ne 96 ]; then
  set_dpi "$dpi" || fail "could not set the prefix to $dpi DPI"
fi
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
# The window's X, Y, WIDTH and HEIGHT in screen pixels.
where() { eval "$(xdotool getwindowgeometry --shell "$main")"; }
where
geometry=${WIDTH}x${HEIGHT}
# Wine measures in physical pixels: at 192 DPI the 800 x 600 window is twice as large.
size=$(( 800 * scale ))x$(( 600 * scale ))
if [ "$dpi" -eq 96 ]; then
  [ "$geometry" = "$size" ] || fail "the window is $geometry, not $size"
else
  [ "$geometry" = "$size" ] || problem "the window is $geometry pixels at $dpi DPI, not $size"
fi
note "window $main: frameless, topmost, no taskbar button, $geometry at $X,$Y"

other_window() { windows | grep -vx "$main" | head -1 || true; }
shot() { import -window root -depth 8 -type TrueColor "ppm:$out/$1.ppm" && convert "$out/$1.ppm" "$out/$1.png"; }

# Drags with the left button from (x, y) by dx pixels to the right, in steps
# as a hand moves, then waits until the window keeps its place and size.
drag() {
  xdotool mousemove "$1" "$2"
  sleep 0.3
  xdotool mousedown 1
  # The program takes the pointer's position when it handles the press, not
  # the press's own: the pointer stays until a loaded machine has handled it.
  sleep 0.5
  for step in 1 2 3 4 5; do
    sleep 0.1
    xdotool mousemove $(( $1 + $3 * step / 5 )) "$2"
  done
  sleep 0.3
  xdotool mouseup 1
  local before=""
  for _ in $(seq 1 10); do
    sleep 0.3
    where
    [ "$X,$Y,$WIDTH,$HEIGHT" = "$before" ] && break
    before="$X,$Y,$WIDTH,$HEIGHT"
  done
  # Apart enough for the next press not to make a double click.
  sleep 0.7
}

if [ "$mode" = demo ] || [ "$mode" = demo-192 ]; then
  seen=""
  for i in $(seq 1 30); do
    shot "$mode"
    if seen=$(python3 "$here/bar-colours.py" "$out/$mode.ppm"); then break; fi
    seen=""
    sleep 1
  done
  [ -n "$seen" ] || fail "no camera picture within 30 s ($(python3 "$here/bar-colours.py" "$out/$mode.ppm" || true))"
  note "picture shown: $seen (screenshot $out/$mode.png)"
  # The same screenshot: the letterbox of the frame in the window, and sharp.
  if picture=$(python3 "$here/bar-colours.py" "$out/$mode.ppm" --window "$X,$Y,$WIDTH,$HEIGHT" \
    --frame "$demo_frame"); then
    note "$demo_frame picture in $geometry: $(tail -1 <<<"$picture")"
  elif grep -q '^picture: ' <<<"$picture"; then
    while read -r line; do problem "$line"; done < <(grep '^picture: ' <<<"$picture")
  else
    problem "the picture could not be checked: $picture"
  fi
fi

if [ "$mode" = demo-192 ]; then
  # The resize band is 15 pixels at 96 DPI, so 30 here: a press 25 pixels
  # inside the right edge resizes, one 40 pixels inside moves the window.
  where
  read -r x0 y0 w0 h0 <<<"$X $Y $WIDTH $HEIGHT"
  before="$X,$Y ${WIDTH}x$HEIGHT"
  drag $(( X + WIDTH - 25 )) $(( Y + HEIGHT / 2 )) 100
  after="$X,$Y ${WIDTH}x$HEIGHT"
  # The right edge follows the pointer: 100 - 25 pixels wider.
  if [ "$X,$Y,$HEIGHT" = "$x0,$y0,$h0" ] && (( WIDTH >= w0 + 73 && WIDTH <= w0 + 77 )); then
    note "drag from 25 px inside the right edge by 100 px: resized, $before -> $after"
  else
    problem "a drag from 25 px inside the right edge by 100 px went $before -> $after, not a resize to $(( w0 + 75 )) wide"
  fi
  where
  read -r x0 y0 w0 h0 <<<"$X $Y $WIDTH $HEIGHT"
  before="$X,$Y ${WIDTH}x$HEIGHT"
  drag $(( X + WIDTH - 40 )) $(( Y + HEIGHT / 2 )) 100
  after="$X,$Y ${WIDTH}x$HEIGHT"
  if [ "$after" = "$(( x0 + 100 )),$y0 ${w0}x$h0" ]; then
    note "drag from 40 px inside the right edge by 100 px: moved, $before -> $after"
  else
    problem "a drag from 40 px inside the right edge by 100 px went $before -> $after, not a move by 100 px"
  fi
  # The minimum width is 200 pixels at 96 DPI: the right edge to the
  # screen's left edge, past the window's left one.
  where
  before="$X,$Y ${WIDTH}x$HEIGHT"
  drag $(( X + WIDTH - 10 )) $(( Y + HEIGHT / 2 )) $(( -(X + WIDTH - 10) ))
  after="$X,$Y ${WIDTH}x$HEIGHT"
  if (( WIDTH == 200 * scale )); then
    note "right edge dragged past the left one: $before -> $after, the minimum width"
  else
    problem "a drag of the right edge past the left one went $before -> $after, not $(( 200 * scale )) wide"
  fi
  shot "$mode-dragged"
elif [ "$mode" = camera ]; then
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
(( problems == 0 )) || fail "$problems of the checks above failed"
