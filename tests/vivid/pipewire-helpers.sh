# shellcheck shell=bash
# Camera nodes of a running PipeWire daemon, for scripts that run under
# tests/vivid/with-pipewire-session.sh (which sources this file too):
#
#   . tests/vivid/pipewire-helpers.sh
#   id=$(pw_wait_camera_node 60 'vivid') && name=$(pw_node_prop "$id" node.name)
#
# A camera node is one with media.class "Video/Source" and media.role "Camera",
# as the session manager's V4L2 monitor makes them. The listing is pw-dump's,
# read with python3. Timeouts are in seconds.

# The camera nodes, one a line: id, object.serial, node.name, device path.
pw_camera_nodes() {
  pw-dump 2>/dev/null | python3 -c '
import json, sys
try:
    objects = json.load(sys.stdin)
except ValueError:
    sys.exit(0)  # the daemon went away in the middle of the listing
for o in objects:
    props = (o.get("info") or {}).get("props") or {}
    if o.get("type") != "PipeWire:Interface:Node":
        continue
    if props.get("media.class") != "Video/Source" or props.get("media.role") != "Camera":
        continue
    path = props.get("api.v4l2.path") or str(props.get("object.path", "")).removeprefix("v4l2:")
    print(o["id"], props.get("object.serial", "-"), props.get("node.name", "-"), path or "-", sep="\t")
'
}

# The id of the first camera node whose node.name matches the extended regular
# expression $1 (any when empty); status 1 when there is none.
pw_camera_node_id() {
  pw_camera_nodes | awk -F '\t' -v pattern="${1:-}" '$3 ~ pattern {print $1; found = 1; exit} END {exit !found}'
}

# Field $2 of the object with id $1: a property of its info.props, or "type"
# or "state"; empty when it has none or no object has that id.
pw_node_prop() {
  # pw-dump ID lists the objects related to it too: its device, its ports.
  pw-dump "$1" 2>/dev/null | python3 -c '
import json, sys
for o in json.load(sys.stdin):
    if o.get("id") != int(sys.argv[1]):
        continue
    info = o.get("info") or {}
    value = {"type": o.get("type"), "state": info.get("state")}.get(sys.argv[2])
    print(info.get("props", {}).get(sys.argv[2], "") if value is None else value)
' "$1" "$2" 2>/dev/null
}

# The format node $1 streams in, as GStreamer caps (for pipewiresrc, which
# needs them whole); status 1 when it streams none.
pw_node_caps() {
  pw-dump "$1" 2>/dev/null | python3 -c '
import json, sys
for o in json.load(sys.stdin):
    if o.get("id") != int(sys.argv[1]):
        continue
    for f in ((o.get("info") or {}).get("params") or {}).get("Format") or []:
        size, rate = f.get("size", {}), f.get("framerate", {})
        kind = "image/jpeg" if f.get("mediaSubtype") == "mjpg" else "video/x-raw,format=" + str(f.get("format"))
        print("%s,width=%s,height=%s,framerate=%s/%s" % (kind, size.get("width"), size.get("height"),
                                                         rate.get("num"), rate.get("denom")))
        sys.exit(0)
sys.exit(1)
' "$1"
}

# Waits up to $1 seconds for a camera node whose node.name matches $2 (any
# when empty) and prints its id; status 1 when none came.
pw_wait_camera_node() {
  local deadline=$((SECONDS + $1)) id
  while :; do
    id=$(pw_camera_node_id "${2:-}") && { echo "$id"; return 0; }
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.5
  done
}

# Waits up to $2 seconds for no camera node to be listed; status 1 when one stays.
pw_wait_no_camera_node() {
  local deadline=$((SECONDS + $1)) listing
  while :; do
    # A listing that failed (the daemon busy or away) proves nothing.
    listing=$(pw-dump 2>/dev/null) && python3 -c '
import json, sys
def camera(o):
    props = (o.get("info") or {}).get("props") or {}
    return (o.get("type") == "PipeWire:Interface:Node" and props.get("media.class") == "Video/Source"
            and props.get("media.role") == "Camera")
sys.exit(any(camera(o) for o in json.load(sys.stdin)))
' <<<"$listing" 2>/dev/null && return 0
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.5
  done
}

# Waits up to $3 seconds for node $1 to be in state $2 (suspended, running, ...).
pw_wait_node_state() {
  local deadline=$((SECONDS + $3))
  until [ "$(pw_node_prop "$1" state)" = "$2" ]; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# Waits up to $2 seconds (default 30) until no node has the id $1. A new
# object may take up the id at once (a client listing, for one).
pw_wait_node_gone() {
  local deadline=$((SECONDS + ${2:-30})) listing
  while :; do
    # A listing that failed (the daemon busy or away) proves nothing.
    listing=$(pw-dump 2>/dev/null) && ! python3 -c '
import json, sys
sys.exit(not any(o.get("id") == int(sys.argv[1]) and o.get("type") == "PipeWire:Interface:Node"
                 for o in json.load(sys.stdin)))
' "$1" <<<"$listing" && return 0
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.5
  done
}
