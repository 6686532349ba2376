#!/usr/bin/env bash
# The PipeWire session of tests/vivid/with-pipewire-session.sh against vivid,
# with GStreamer's pipewiresrc as the client; run as root through
# scripts/with-vivid.sh (see tests/vivid/CMakeLists.txt):
#
#   scripts/with-vivid.sh --packages "..." -- tests/vivid/with-pipewire-session.sh -- \
#     tests/vivid/pipewire-session-check.sh
#
# Two clients stream the camera node at once; brightness written through the
# node's Props reaches the driver's control; vivid unloaded while the node is
# idle takes the node away, and loaded again brings back a node of the same
# name. Exit 1 when a check failed.
set -u
# shellcheck source=pipewire-helpers.sh
. "${PW_HELPERS:-$(dirname "$0")/pipewire-helpers.sh}"

failures=0
note() { echo "pipewire-session-check: $*"; }
check() {
  local what=$1
  shift
  if "$@"; then note "ok: $what"; else note "FAILED: $what"; failures=$((failures + 1)); fi
}
seconds_since() {
  local ms=$((($(date +%s%N) - $1) / 1000000))
  printf '%d.%03d' $((ms / 1000)) $((ms % 1000))
}

tmp=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$tmp"' EXIT

params="n_devs=1 node_types=0x1 num_inputs=1 input_types=0"
load_vivid() {
  if [ -n "${VIVID_MODULE:-}" ]; then insmod "$VIVID_MODULE" $params; else modprobe vivid $params; fi
}
unload_vivid() {
  if [ -n "${VIVID_MODULE:-}" ]; then rmmod vivid 2>/dev/null; else modprobe -r vivid 2>/dev/null; fi
}

id=$(pw_wait_camera_node 120) || { note "no camera node"; exit 1; }
name=$(pw_node_prop "$id" node.name)
serial=$(pw_node_prop "$id" object.serial)
device=$(pw_camera_nodes | awk -F '\t' -v id="$id" '$1 == id {print $4}')
note "camera node $id: $name on $device"
[ -n "$name" ] && [ -c "$device" ] || { note "the node names no device"; exit 1; }

# GStreamer looks at its plugins once, before anything is timed.
gst-inspect-1.0 pipewiresrc >/dev/null 2>&1 || { note "GStreamer has no pipewiresrc"; exit 1; }
# pipewiresrc offers the node no format for caps it leaves open: they are given whole.
client() {
  timeout -k 5 "$1" gst-launch-1.0 pipewiresrc target-object="$name" num-buffers="$2" ! "$3" ! fakesink
}

# The second client starts once the first streams, takes the format the node
# runs in, and ends while the first still streams. The first streams until
# stopped, not for a number of frames: a second client slow to start on a busy
# machine would otherwise outlast it.
two_clients() {
  local first t0 status caps deadline
  t0=$(date +%s%N)
  # Straight in the background, not through timeout, so that SIGINT reaches
  # gst-launch, which then stops cleanly.
  gst-launch-1.0 pipewiresrc target-object="$name" \
    ! video/x-raw,format=YUY2,width=640,height=360,framerate=30/1 ! fakesink >"$tmp/first.log" 2>&1 &
  first=$!
  # On failure it goes too: the checks after it need the node idle.
  drop_first() { kill "$first" 2>/dev/null; wait "$first" 2>/dev/null; }
  pw_wait_node_state "$id" running 120 || { note "the node did not run for the first client"; cat "$tmp/first.log"; drop_first; return 1; }
  caps=$(pw_node_caps "$id") || { note "the running node has no format"; drop_first; return 1; }
  note "first client streaming after $(seconds_since "$t0") s: $caps"
  t0=$(date +%s%N)
  client 300 30 "$caps" >"$tmp/second.log" 2>&1
  status=$?
  note "second client: status $status after $(seconds_since "$t0") s"
  [ "$status" -eq 0 ] || cat "$tmp/second.log"
  kill -0 "$first" 2>/dev/null || { note "the first client ended before the second did"; cat "$tmp/first.log"; return 1; }
  kill -INT "$first"
  deadline=$((SECONDS + 60))
  while kill -0 "$first" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || { note "the first client did not stop"; cat "$tmp/first.log"; drop_first; return 1; }
    sleep 0.2
  done
  # Stopped by its interrupt: 0, or 2 for older gst-launch; an error is 1.
  wait "$first"
  local first_status=$?
  case $first_status in
    0 | 2) ;;
    *) note "first client: status $first_status"; cat "$tmp/first.log"; return 1 ;;
  esac
  [ "$status" -eq 0 ]
}
check "two pipewiresrc clients stream the node at once" two_clients

# Brightness through the node reaches vivid's control; back to the default after.
brightness() {
  local deadline value
  pw-cli set-param "$id" Props '{ brightness: 200 }' >/dev/null || return 1
  deadline=$((SECONDS + 60))
  until value=$(v4l2-ctl -d "$device" --get-ctrl brightness) && [ "$value" = "brightness: 200" ]; do
    [ "$SECONDS" -lt "$deadline" ] || { note "the driver says: $value"; return 1; }
    sleep 0.5
  done
  pw-cli set-param "$id" Props '{ brightness: 128 }' >/dev/null
}
check "Props brightness sets the driver's control" brightness

# Once idle the node closes the device and vivid can go; its node goes with it,
# and comes back under the same name when vivid does.
reload() {
  local deadline t0 again again_name again_serial
  deadline=$((SECONDS + 90))
  until unload_vivid; do
    [ "$SECONDS" -lt "$deadline" ] || { note "vivid stays in use"; return 1; }
    sleep 0.5
  done
  t0=$(date +%s%N)
  pw_wait_node_gone "$id" 90 || { note "node $id stays after vivid went"; return 1; }
  note "node $id gone $(seconds_since "$t0") s after vivid was unloaded"
  t0=$(date +%s%N)
  load_vivid || return 1
  again=$(pw_wait_camera_node 120) || { note "no camera node after vivid came back"; return 1; }
  again_name=$(pw_node_prop "$again" node.name)
  again_serial=$(pw_node_prop "$again" object.serial)
  note "node $again ($again_name, serial $again_serial) $(seconds_since "$t0") s after vivid was loaded again"
  # Ids are used again; serials are not.
  [ "$again_serial" != "$serial" ] && [ "$again_name" = "$name" ]
}
check "vivid unloaded and loaded again: the node goes and comes back" reload

note "$failures failed"
[ "$failures" -eq 0 ]
