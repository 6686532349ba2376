#!/usr/bin/env bash
# The program against vivid under a virtual display of its own; run as root
# through scripts/with-vivid.sh (which says how vivid is loaded again):
#
#   scripts/with-vivid.sh -- tests/vivid/program-scenarios.sh build/.../orvane-camera-vivid
#
# Screenshots go to $VIVID_OUT. Exit 1 when a scenario failed. VIVID_SCENARIOS
# (e.g. "faults modes") runs only the scenarios of those names.
set -u
driver=$1
out=${VIVID_OUT:-$(mktemp -d)}
started=$(date +%s)
failures=0

note() { echo "program-scenarios: $*"; }

# vivid again with these parameters; the webcam input, single-planar nodes.
# node_of waits for the nodes themselves.
load_vivid() {
  if [ -n "${VIVID_MODULE:-}" ]; then
    rmmod vivid 2>/dev/null
    insmod "$VIVID_MODULE" "$@"
  else
    modprobe -r vivid 2>/dev/null
    # udev's rules (the node's group and mode) applied before anyone looks.
    modprobe vivid "$@" && { udevadm settle --timeout=120 2>/dev/null || true; }
  fi
}

# The node of vivid instance $1, by its bus name; waits up to 60 s for it.
node_of() {
  local node deadline=$((SECONDS + 60))
  while :; do
    for node in /dev/video*; do
      v4l2-ctl -d "$node" --info 2>/dev/null | grep -q "Bus info *: platform:vivid-00$1\$" &&
        { echo "$node"; return 0; }
    done
    [ "$SECONDS" -lt "$deadline" ] || break
    sleep 0.5
  done
  note "no node for vivid instance $1"
  return 1
}

# Waits up to 120 s for the X server :$1 to take connections.
wait_x() {
  local deadline=$((SECONDS + 120))
  until [ -S "/tmp/.X11-unix/X$1" ] && DISPLAY=":$1" xdotool getdisplaygeometry >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.25
  done
}

# Another process streams from $1 until release: once it has a frame, not
# merely once it has written something (an error would do that too).
hold() {
  v4l2-ctl -d "$1" --stream-mmap >"$tmp/hold.log" 2>&1 &
  holder=$!
  local deadline=$((SECONDS + 120))
  until grep -q '<' "$tmp/hold.log" 2>/dev/null; do
    if ! kill -0 "$holder" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
      note "v4l2-ctl did not start streaming from $1: $(head -c 300 "$tmp/hold.log")"
      release
      return 1
    fi
    sleep 0.5
  done
}
release() { kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null; }

scenario() {
  local name=$1 t0 status
  shift
  case " ${VIVID_SCENARIOS:-$1} " in *" $1 "*) ;; *) return 0 ;; esac
  note "--- $name"
  t0=$(date +%s)
  "$@"
  status=$?
  note "$name: $([ $status -eq 0 ] && echo passed || echo "FAILED ($status)") in $(($(date +%s) - t0)) s"
  [ $status -eq 0 ] || failures=$((failures + 1))
}

tmp=$(mktemp -d)
chmod 755 "$tmp"  # the other user's copy of the driver is in here
trap 'kill $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT

# A display of our own, whatever else runs here.
display=90
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1440x1024x24 -nolisten tcp -ac >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
wait_x "$display" || { note "Xvfb did not start"; cat "$tmp/xvfb.log"; exit 1; }
export DISPLAY=":$display" GDK_BACKEND=x11 NO_AT_BRIDGE=1 XDG_RUNTIME_DIR=$tmp/runtime
mkdir -m 700 "$tmp/runtime"

two="n_devs=2 node_types=0x1,0x1 num_inputs=1,1 input_types=0,0"
one="n_devs=1 node_types=0x1 num_inputs=1 input_types=0"

# Start-up in the best mode (vivid's webcam: 3840x2160 at 2 fps), a 30 fps
# mode from the settings dialog, then vivid unplugs the camera; vivid brings it
# back once the program and the driver have closed it (the driver a few seconds
# later), and the program opens it again, with no message. Then
# once more, with vivid unloaded while the program waits and loaded again.
modes() {
  local first
  load_vivid $two || return 1
  first=$(node_of 0) || return 1
  # The driver unloads vivid and loads it again while the program waits.
  {
    echo '#!/bin/sh'
    if [ -n "${VIVID_MODULE:-}" ]; then
      echo "if [ \"\$1\" = unload ]; then rmmod vivid; else insmod $VIVID_MODULE $two; fi"
    else
      echo "if [ \"\$1\" = unload ]; then modprobe -r vivid; else modprobe vivid $two; fi"
    fi
  } >"$tmp/reload-vivid"
  chmod 755 "$tmp/reload-vivid"
  VIVID_RELOAD="$tmp/reload-vivid" timeout -k 5 660 "$driver" "$out" modes 3840x2160 "$first"
}
scenario "best mode, 30 fps, unplugged" modes

# The camera's own settings: vivid's controls listed, brightness applied while
# the picture runs, "Restore defaults".
controls() {
  local node
  load_vivid $one || return 1
  node=$(node_of 0) || return 1
  timeout -k 5 660 "$driver" "$out" controls "$node"
}
scenario "camera settings" controls

# Faults vivid injects while the program shows the camera at 30 fps: buffers
# that fail to go back (the picture runs on, no message), then a stream that
# will not start for a while (one message, the last picture stays, dimmed with
# a notice after seconds without a new one; the picture runs again once it can).
faults() {
  local node
  load_vivid $one || return 1
  node=$(node_of 0) || return 1
  timeout -k 5 660 "$driver" "$out" faults "$node"
}
scenario "failed re-queues, a stream that will not start" faults

# The first camera busy in another process: the second opens, no message.
second() {
  local status first second
  load_vivid $two || return 1
  first=$(node_of 0) && second=$(node_of 1) || return 1
  hold "$first" || return 1
  timeout -k 5 660 "$driver" "$out" second "$second"
  status=$?
  release
  return $status
}
scenario "first camera busy, second opens" second

# The only camera busy: the start-up message says so.
busy() {
  local status node
  load_vivid $one || return 1
  node=$(node_of 0) || return 1
  hold "$node" || return 1
  timeout -k 5 660 "$driver" "$out" message "The camera may be in use by another application."
  status=$?
  release
  return $status
}
scenario "only camera busy" busy

# A node the user may not open: the message names the video group.
denied() {
  local node
  load_vivid $one || return 1
  node=$(node_of 0) || return 1
  chown root:root "$node" && chmod 600 "$node" || return 1
  # A copy the other user can surely run, wherever the build lives.
  mkdir -m 755 "$tmp/bin" && cp "$driver" "$tmp/bin/" && chmod 755 "$tmp/bin/$(basename "$driver")" || return 1
  mkdir -m 700 "$tmp/nobody" && chown nobody "$tmp/nobody" || return 1
  timeout -k 5 660 setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env HOME="$tmp/nobody" XDG_RUNTIME_DIR="$tmp/nobody" \
    "$tmp/bin/$(basename "$driver")" "$tmp/nobody" message '"video" group'
}
scenario "camera the user may not open" denied

# A screen at 200 % (GDK_SCALE=2) of its own, 1600 x 1200 pixels: the window
# of 800 x 600 units fills it, the best mode's bars are made at the screen's
# pixels (not enlarged from half as many), then the 30 fps mode. The screen at
# start is saved as scale-2.png, and the same at scale 1 as scale-1.png.
scales() {
  local node scale status=0 screen xvfb2
  load_vivid $one || return 1
  node=$(node_of 0) || return 1
  screen=$((display + 1))
  while [ -e "/tmp/.X$screen-lock" ] || [ -e "/tmp/.X11-unix/X$screen" ]; do screen=$((screen + 1)); done
  Xvfb ":$screen" -screen 0 1600x1200x24 -nolisten tcp -ac >"$tmp/xvfb2.log" 2>&1 &
  xvfb2=$!
  if ! wait_x "$screen"; then
    note "the second Xvfb did not start"
    cat "$tmp/xvfb2.log"
    kill "$xvfb2" 2>/dev/null
    return 1
  fi
  for scale in 2 1; do
    DISPLAY=":$screen" GDK_SCALE=$scale VIVID_WINDOW_AT=0,0 VIVID_SCREENSHOT="scale-$scale.png" \
      timeout -k 5 660 "$driver" "$out" show 3840x2160 "$node" || status=1
  done
  kill "$xvfb2" 2>/dev/null
  wait "$xvfb2" 2>/dev/null
  return $status
}
scenario "a screen at 200 %" scales

note "$failures failed; all scenarios took $(($(date +%s) - started)) s"
[ "$failures" -eq 0 ]
