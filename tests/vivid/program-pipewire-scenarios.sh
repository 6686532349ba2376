#!/usr/bin/env bash
# The program against vivid through PipeWire, under a virtual display of its
# own; run as root through scripts/with-vivid.sh:
#
#   scripts/with-vivid.sh --packages "..." -- tests/vivid/program-pipewire-scenarios.sh \
#     build/.../orvane-camera-vivid
#
# First with no PipeWire daemon (the program takes the V4L2 path by itself),
# then again inside tests/vivid/with-pipewire-session.sh with
# ORVANE_CAMERA_BACKEND=pipewire. Screenshots go to $VIVID_OUT. Exit 1 when a
# scenario failed; VIVID_SCENARIOS (e.g. "v4l2 away") runs only those.
set -u
here=$(cd "$(dirname "$0")" && pwd)
driver=$1
out=${VIVID_OUT:-$(mktemp -d)}
started=$(date +%s)
failures=0
params="n_devs=1 node_types=0x1 num_inputs=1 input_types=0"

note() { echo "program-pipewire-scenarios: $*"; }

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

load_vivid() {
  if [ -n "${VIVID_MODULE:-}" ]; then insmod "$VIVID_MODULE" $params; else modprobe vivid $params; fi
}
# PipeWire lets the device go a few seconds after its last client, later on a
# busy machine: tried again for up to 90 s.
unload_vivid() {
  local deadline=$((SECONDS + 90))
  while :; do
    if [ -n "${VIVID_MODULE:-}" ]; then rmmod vivid 2>/dev/null; else modprobe -r vivid 2>/dev/null; fi && return 0
    [ "$SECONDS" -lt "$deadline" ] || break
    sleep 0.5
  done
  note "vivid stays in use"
  return 1
}

# ---- inside the PipeWire session ------------------------------------------------
if [ "${2:-}" = --in-session ]; then
  tmp=$3
  # shellcheck source=pipewire-helpers.sh
  . "$PW_HELPERS"
  export ORVANE_CAMERA_BACKEND=pipewire
  id=$(pw_wait_camera_node 120) || { note "no camera node"; exit 1; }
  node_name=$(pw_node_prop "$id" node.name)

  # The best mode at start, then a 30 fps mode from the settings dialog.
  modes() {
    timeout -k 5 660 "$driver" "$out" show 3840x2160 ""
  }
  scenario "PipeWire: best mode, 30 fps" modes

  # Another client (GStreamer's) runs the camera first, in a mode of its own
  # choosing, as a video call would; the program then shows the camera in that
  # mode beside it, and a second copy of the program beside the first. The
  # screen with both programs is saved as two-programs.png.
  together() {
    # The node as a fresh camera: let go by the scenario before (suspended).
    pw_wait_node_state "$id" suspended 60 || note "node $id not suspended after 60 s"
    note "GStreamer's client on $node_name"
    gst-launch-1.0 pipewiresrc target-object="$node_name" \
      ! "video/x-raw,format=YUY2,width=640,height=360,framerate=30/1" ! fakesink >"$tmp/gst.log" 2>&1 &
    local gst=$!
    # The programs join a camera the client already runs, in its mode.
    if ! pw_wait_node_state "$id" running 120; then
      note "the node did not run for GStreamer's client within 120 s"
      cat "$tmp/gst.log"
      kill -INT "$gst" 2>/dev/null
      wait "$gst" 2>/dev/null
      return 1
    fi
    note "node $(pw_node_prop "$id" state 2>/dev/null) in $(pw_node_caps "$id" 2>/dev/null)"
    cat >"$tmp/alongside" <<EOF
#!/usr/bin/env bash
# The second program runs nothing alongside itself.
unset VIVID_ALONGSIDE
mkdir -p "$out/second-program"
VIVID_WINDOW_AT=840,0 VIVID_SCREENSHOT=../two-programs.png \\
  timeout -k 5 660 "$driver" "$out/second-program" second ""
EOF
    chmod 755 "$tmp/alongside"
    VIVID_ALONGSIDE="$tmp/alongside" timeout -k 5 660 "$driver" "$out" second ""
    local status=$?
    if ! kill -0 "$gst" 2>/dev/null; then
      note "the GStreamer client ended while the programs showed the camera"
      cat "$tmp/gst.log"
      status=1
    fi
    kill -INT "$gst" 2>/dev/null
    wait "$gst" 2>/dev/null
    return $status
  }
  scenario "PipeWire: with a GStreamer client, two programs at once" together

  # Brightness from the camera's settings moves the bars. PipeWire's node
  # leaves integer menus and buttons out and reports no inactive controls.
  controls() {
    VIVID_CONTROL_KINDS="integer,boolean,menu" VIVID_CONTROL_FLAGS=no \
      timeout -k 5 660 "$driver" "$out" controls ""
  }
  scenario "PipeWire: camera settings" controls

  # The camera held straight through V4L2 by another program: PipeWire's node
  # cannot start it, and the program says why, with the busy hint.
  busy() {
    local device
    device=$(pw_camera_nodes | awk -F '\t' -v id="$id" '$1 == id {print $4}')
    [ -n "$device" ] || { note "no device for node $id"; return 1; }
    # Only once PipeWire has let the device go (the node suspended) can
    # another program take it.
    local holder deadline
    pw_wait_node_state "$id" suspended 60 || note "node $id not suspended after 60 s"
    v4l2-ctl -d "$device" --stream-mmap >"$tmp/hold.log" 2>&1 &
    holder=$!
    deadline=$((SECONDS + 120))
    until grep -q '<' "$tmp/hold.log" 2>/dev/null; do
      kill -0 "$holder" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ] || break
      sleep 0.5
    done
    if ! grep -q '<' "$tmp/hold.log" 2>/dev/null; then
      note "v4l2-ctl did not stream from $device: $(head -c 300 "$tmp/hold.log")"
      kill "$holder" 2>/dev/null
      return 1
    fi
    timeout -k 5 660 "$driver" "$out" message "The camera may be in use by another application."
    local status=$?
    # Which nodes there were then: one gone and made again is not the same camera.
    [ $status -eq 0 ] || note "camera nodes now: $(pw_camera_nodes | tr '\n\t' '; ')"
    kill "$holder" 2>/dev/null
    wait "$holder" 2>/dev/null
    return $status
  }
  scenario "PipeWire: camera held by another program" busy

  # The node destroyed while the program shows it; vivid loaded again brings a
  # node of the same name (the node only goes with the driver while idle).
  away() {
    cat >"$tmp/away" <<EOF
#!/usr/bin/env bash
. "$PW_HELPERS"
$(declare -f load_vivid unload_vivid note)
params="$params" VIVID_MODULE="${VIVID_MODULE:-}"
if [ "\$1" = away ]; then
  id=\$(pw_camera_node_id '') && pw-cli destroy "\$id" >/dev/null && pw_wait_node_gone "\$id" 60
else
  # The node listed once more is vivid's new one, not one going with the old.
  unload_vivid && pw_wait_no_camera_node 60 && load_vivid && pw_wait_camera_node 120 >/dev/null
fi
EOF
    chmod 755 "$tmp/away"
    VIVID_AWAY="$tmp/away" timeout -k 5 660 "$driver" "$out" away ""
  }
  scenario "PipeWire: the node gone and back" away

  # The daemon stopped (SIGSTOP) while the program shows the camera: it sends
  # nothing and fails nothing. The picture is dimmed with a notice after a few
  # seconds, nothing is said, and it runs again once the daemon goes on.
  stall() {
    printf '#!/bin/sh\ncase "$1" in stop) pkill -STOP -x pipewire ;; cont) pkill -CONT -x pipewire ;; esac\n' \
      >"$tmp/stall"
    chmod 755 "$tmp/stall"
    VIVID_STALL="$tmp/stall" timeout -k 5 660 "$driver" "$out" stall ""
    local status=$?
    pkill -CONT -x pipewire  # never left stopped
    return $status
  }
  scenario "PipeWire: the daemon stopped a while" stall

  # The session manager stopped before the program starts: the camera is
  # listed and opens, but nothing links its stream. The waiting screen says
  # so a few seconds on; once the session manager goes on, the picture comes.
  unlinked() {
    printf '#!/bin/sh\n[ "$1" = cont ] && pkill -CONT -x wireplumber\n' >"$tmp/unlinked"
    chmod 755 "$tmp/unlinked"
    pkill -STOP -x wireplumber
    VIVID_STALL="$tmp/unlinked" timeout -k 5 660 "$driver" "$out" unlinked ""
    local status=$?
    pkill -CONT -x wireplumber  # never left stopped
    return $status
  }
  scenario "PipeWire: no session manager to link the stream" unlinked

  # The daemon slow to answer at the start (one started on demand; stopped
  # here), the way left to the program: the window waits on its waiting screen
  # without a word and opens the camera's PipeWire node once the daemon
  # answers, not the device node under it.
  slowstart() {
    printf '#!/bin/sh\n[ "$1" = cont ] && pkill -CONT -x pipewire\n' >"$tmp/slowstart"
    chmod 755 "$tmp/slowstart"
    pkill -STOP -x pipewire
    env -u ORVANE_CAMERA_BACKEND VIVID_STALL="$tmp/slowstart" \
      timeout -k 5 660 "$driver" "$out" slowstart "$node_name"
    local status=$?
    pkill -CONT -x pipewire  # never left stopped
    return $status
  }
  scenario "PipeWire: the daemon slow to answer at the start" slowstart

  exit $((failures > 0))
fi

# ---- a display, then no daemon, then the session ----------------------------------
tmp=$(mktemp -d)
chmod 755 "$tmp"
trap 'kill $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
display=90
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1680x1050x24 -nolisten tcp -ac >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
deadline=$((SECONDS + 120))
until [ -S "/tmp/.X11-unix/X$display" ] && DISPLAY=":$display" xdotool getdisplaygeometry >/dev/null 2>&1; do
  [ "$SECONDS" -lt "$deadline" ] || { note "Xvfb did not start"; cat "$tmp/xvfb.log"; exit 1; }
  sleep 0.25
done
export DISPLAY=":$display" GDK_BACKEND=x11 NO_AT_BRIDGE=1 XDG_RUNTIME_DIR=$tmp/runtime
mkdir -m 700 "$tmp/runtime"

# No daemon answers (the runtime directory is empty): the V4L2 path, by itself.
v4l2() {
  local node
  node=$(ls /dev/video* | head -n 1)
  env -u ORVANE_CAMERA_BACKEND -u PIPEWIRE_RUNTIME_DIR timeout -k 5 660 "$driver" "$out" second "$node"
}
scenario "no PipeWire daemon: V4L2" v4l2

"$here/with-pipewire-session.sh" -- "$0" "$driver" --in-session "$tmp"
status=$?
[ "$status" -eq 77 ] && note "SKIP: no PipeWire session" && exit 77
[ "$status" -eq 0 ] || failures=$((failures + 1))
note "$failures failed; all took $(($(date +%s) - started)) s"
[ "$failures" -eq 0 ]
