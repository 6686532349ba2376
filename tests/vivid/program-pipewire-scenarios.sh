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
unload_vivid() {
  for _ in $(seq 40); do
    if [ -n "${VIVID_MODULE:-}" ]; then rmmod vivid 2>/dev/null; else modprobe -r vivid 2>/dev/null; fi && return 0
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
  id=$(pw_wait_camera_node 60) || { note "no camera node"; exit 1; }
  name=$(pw_node_prop "$id" node.name)

  # The best mode at start, then a 30 fps mode from the settings dialog.
  modes() {
    timeout -k 5 300 "$driver" "$out" show 3840x2160 ""
  }
  scenario "PipeWire: best mode, 30 fps" modes

  # While the program shows the camera: GStreamer's client in the format the
  # node runs in, then a second copy of the program beside the first; the
  # screen with both is saved as two-programs.png.
  together() {
    cat >"$tmp/alongside" <<EOF
#!/usr/bin/env bash
. "$PW_HELPERS"
caps=\$(pw_node_caps "\$(pw_camera_node_id '')") || { echo "the node streams no format"; exit 1; }
echo "pipewiresrc in \$caps"
timeout -k 5 120 gst-launch-1.0 pipewiresrc target-object="$name" num-buffers=30 ! "\$caps" ! fakesink || exit 1
mkdir -p "$out/second-program"
VIVID_WINDOW_AT=720,0 VIVID_SCREENSHOT=../two-programs.png \\
  timeout -k 5 240 "$driver" "$out/second-program" second ""
EOF
    chmod 755 "$tmp/alongside"
    VIVID_ALONGSIDE="$tmp/alongside" timeout -k 5 300 "$driver" "$out" second ""
  }
  scenario "PipeWire: with a GStreamer client, two programs at once" together

  # Brightness from the camera's settings moves the bars.
  controls() {
    timeout -k 5 300 "$driver" "$out" controls ""
  }
  scenario "PipeWire: camera settings" controls

  # The node destroyed while the program shows it; vivid loaded again brings a
  # node of the same name (the node only goes with the driver while idle).
  away() {
    cat >"$tmp/away" <<EOF
#!/usr/bin/env bash
. "$PW_HELPERS"
$(declare -f load_vivid unload_vivid note)
params="$params" VIVID_MODULE="${VIVID_MODULE:-}"
if [ "\$1" = away ]; then
  id=\$(pw_camera_node_id '') && pw-cli destroy "\$id" >/dev/null && pw_wait_node_gone "\$id" 10
else
  unload_vivid && load_vivid && pw_wait_camera_node 60 >/dev/null
fi
EOF
    chmod 755 "$tmp/away"
    VIVID_AWAY="$tmp/away" timeout -k 5 300 "$driver" "$out" away ""
  }
  scenario "PipeWire: the node gone and back" away

  exit $((failures > 0))
fi

# ---- a display, then no daemon, then the session ----------------------------------
tmp=$(mktemp -d)
chmod 755 "$tmp"
trap 'kill $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
display=90
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1440x1024x24 -nolisten tcp -ac >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 120); do [ -S "/tmp/.X11-unix/X$display" ] && break; sleep 0.25; done
[ -S "/tmp/.X11-unix/X$display" ] || { note "Xvfb did not start"; cat "$tmp/xvfb.log"; exit 1; }
export DISPLAY=":$display" GDK_BACKEND=x11 NO_AT_BRIDGE=1 XDG_RUNTIME_DIR=$tmp/runtime
mkdir -m 700 "$tmp/runtime"

# No daemon answers (the runtime directory is empty): the V4L2 path, by itself.
v4l2() {
  local node
  node=$(ls /dev/video* | head -n 1)
  env -u ORVANE_CAMERA_BACKEND -u PIPEWIRE_RUNTIME_DIR timeout -k 5 300 "$driver" "$out" second "$node"
}
scenario "no PipeWire daemon: V4L2" v4l2

"$here/with-pipewire-session.sh" -- "$0" "$driver" --in-session "$tmp"
status=$?
[ "$status" -eq 77 ] && note "SKIP: no PipeWire session" && exit 77
[ "$status" -eq 0 ] || failures=$((failures + 1))
note "$failures failed; all took $(($(date +%s) - started)) s"
[ "$failures" -eq 0 ]
