#!/usr/bin/env bash
# Runs a command with a PipeWire session of its own that shows vivid as a
# camera node; run as root with vivid loaded (scripts/with-vivid.sh):
#
#   scripts/with-vivid.sh --packages "pipewire pipewire-bin wireplumber libspa-0.2-modules udev dbus python3" \
#     -- tests/vivid/with-pipewire-session.sh -- COMMAND [ARG...]
#
# Starts what is missing for the session manager's V4L2 monitor (a writable
# /run, udevd for the devices' properties, logind's empty directories), then a
# D-Bus session bus, pipewire and wireplumber in a fresh runtime directory,
# waits until a camera node is listed, runs COMMAND with XDG_RUNTIME_DIR,
# PIPEWIRE_RUNTIME_DIR and DBUS_SESSION_BUS_ADDRESS pointing at the session,
# and stops everything it started. On this machine's own kernel a running
# udevd and the host's /run are used as they are; nothing else is shared.
# COMMAND may source tests/vivid/pipewire-helpers.sh (PW_HELPERS names it).
#
# Exit status: COMMAND's own; 77 when the session does not come up (the reason
# and the daemons' logs on stderr). PW_SESSION_TIMEOUT: seconds to wait for the
# camera node (default 180: the session manager starts slowly under emulation).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=pipewire-helpers.sh
. "$here/pipewire-helpers.sh"

[ "${1:-}" = -- ] && shift
[ $# -ge 1 ] || { echo "usage: $0 -- COMMAND [ARG...]" >&2; exit 2; }

say() { echo "with-pipewire-session: $*" >&2; }
uptime_s() { cut -d' ' -f1 /proc/uptime; }

dir=$(mktemp -d /tmp/pipewire-session.XXXXXX) || { say "mktemp failed"; exit 77; }
logs=$dir/logs
mkdir -p "$logs" "$dir/config/wireplumber/main.lua.d" "$dir/config/wireplumber/bluetooth.lua.d" "$dir/state"
mkdir -m 700 "$dir/runtime"
pids=()
mounted_run=no
made_dirs=()

teardown() {
  local i
  # The last started stops first: wireplumber before pipewire, udevd last.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null
    wait "${pids[i]}" 2>/dev/null
  done
  for ((i = ${#made_dirs[@]} - 1; i >= 0; i--)); do
    case ${made_dirs[i]} in /run/udev) rm -rf /run/udev ;; *) rmdir "${made_dirs[i]}" 2>/dev/null ;; esac
  done
  [ "$mounted_run" = yes ] && umount -l /run 2>/dev/null
  rm -rf "$dir"
}
trap teardown EXIT
trap 'exit 130' INT TERM

give_up() {
  local log
  say "SKIP: $*"
  for log in "$logs"/*.log; do
    [ -s "$log" ] || continue
    echo "----- $(basename "$log")" >&2
    tail -n 60 "$log" >&2
  done
  exit 77
}

for tool in pipewire wireplumber pw-dump dbus-daemon udevadm python3; do
  command -v "$tool" >/dev/null || give_up "$tool is missing"
done
udevd=$(command -v systemd-udevd || ls /lib/systemd/systemd-udevd /usr/lib/systemd/systemd-udevd 2>/dev/null | head -n 1)

started=$(date +%s%N)
say "starting at uptime $(uptime_s) s"

# In the virtual machine /run is the host's, read-only.
if [ ! -w /run ]; then
  mount -t tmpfs -o mode=755 tmpfs /run || give_up "cannot mount a tmpfs on /run"
  mounted_run=yes
fi
# Without them wireplumber's seat monitor ends it at once.
for d in /run/systemd /run/systemd/seats /run/systemd/sessions /run/systemd/users /run/systemd/machines; do
  [ -d "$d" ] && continue
  mkdir "$d" || give_up "cannot create $d"
  made_dirs+=("$d")
done

# udevd, when none runs: wireplumber's V4L2 monitor lists only the devices
# udev has seen, with their properties. It refuses to run in a chroot unless told.
export SYSTEMD_IGNORE_CHROOT=1
# A running udevd answers at once; a slow answer is no reason to start another.
if ! timeout 30 udevadm control --ping 2>/dev/null; then
  [ -n "$udevd" ] || give_up "no systemd-udevd (package udev)"
  [ -e /run/udev ] || made_dirs+=(/run/udev)
  "$udevd" >"$logs/udevd.log" 2>&1 &
  pids+=($!)
  deadline=$((SECONDS + 120))
  until timeout 30 udevadm control --ping 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || give_up "systemd-udevd did not start"
    sleep 0.2
  done
  udevadm trigger --action=add --subsystem-match=video4linux --subsystem-match=media >>"$logs/udevd.log" 2>&1
  udevadm settle --timeout=120 >>"$logs/udevd.log" 2>&1 || say "udevadm settle timed out"
fi

export XDG_RUNTIME_DIR=$dir/runtime PIPEWIRE_RUNTIME_DIR=$dir/runtime
export XDG_CONFIG_HOME=$dir/config XDG_STATE_HOME=$dir/state
export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/runtime/bus
export PW_HELPERS=$here/pipewire-helpers.sh
# Cameras only: sound cards and Bluetooth are none of this session's business.
# After the packaged settings (50-*), before they take effect (90-enable-all).
cat >"$dir/config/wireplumber/main.lua.d/51-cameras-only.lua" <<'EOF'
alsa_monitor.enabled = false
libcamera_monitor.enabled = false
EOF
echo 'bluez_monitor.enabled = false' >"$dir/config/wireplumber/bluetooth.lua.d/51-cameras-only.lua"

dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" >"$logs/dbus.log" 2>&1 &
pids+=($!)
pipewire >"$logs/pipewire.log" 2>&1 &
pids+=($!)
deadline=$((SECONDS + 120))
until [ -S "$dir/runtime/pipewire-0" ] && [ -S "$dir/runtime/bus" ]; do
  [ "$SECONDS" -lt "$deadline" ] || break
  sleep 0.2
done
[ -S "$dir/runtime/bus" ] || give_up "the D-Bus session bus did not start"
[ -S "$dir/runtime/pipewire-0" ] || give_up "pipewire did not start"
wireplumber >"$logs/wireplumber.log" 2>&1 &
pids+=($!)
wireplumber_pid=$!

deadline=$((SECONDS + ${PW_SESSION_TIMEOUT:-180}))
until id=$(pw_camera_node_id ''); do
  kill -0 "$wireplumber_pid" 2>/dev/null || give_up "wireplumber ended"
  [ "$SECONDS" -lt "$deadline" ] || give_up "no camera node after ${PW_SESSION_TIMEOUT:-180} s"
  sleep 0.5
done
elapsed=$((($(date +%s%N) - started) / 1000000))
say "camera node $id after $((elapsed / 1000)).$(printf %03d $((elapsed % 1000))) s (uptime $(uptime_s) s):"
pw_camera_nodes | sed 's/^/  /' >&2

"$@"
status=$?
# A failure shows what the daemons said meanwhile.
if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
  for log in "$logs"/pipewire.log "$logs"/wireplumber.log; do
    [ -s "$log" ] || continue
    echo "----- $(basename "$log")" >&2
    tail -n 60 "$log" >&2
  done
fi
exit "$status"
