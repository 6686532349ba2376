#!/usr/bin/env bash
# Runs a command against a private PipeWire daemon and WirePlumber session
# manager of its own, never the user's.
#
#   tests/pipewire/with-pipewire.sh [--no-session-manager] -- COMMAND [ARG...]
#
# Everything lives in a new temporary directory: the runtime directory with
# the daemon's socket, a D-Bus session bus (WirePlumber quits without one),
# and HOME, XDG_CONFIG_HOME, XDG_STATE_HOME and XDG_DATA_HOME for the daemons,
# so that they read no user configuration and keep no state. WirePlumber gets
# a few lines of configuration there that turn off its ALSA, V4L2, libcamera
# and Bluetooth monitors: the registry holds no device of this machine, only
# what COMMAND makes. With --no-session-manager no WirePlumber runs, so
# nothing links streams.
#
# COMMAND runs once the daemon answers and WirePlumber is connected, with
# XDG_RUNTIME_DIR, PIPEWIRE_RUNTIME_DIR and WITH_PIPEWIRE_RUNTIME_DIR (the
# mark the tests look for) naming the private runtime directory and
# DBUS_SESSION_BUS_ADDRESS the private bus. However COMMAND ends
# (also when this script is told to stop), the daemons are stopped, waited
# for and the directory removed; the daemons die with this script even when
# it is killed outright. The daemons' logs are printed when they do not come
# up, when COMMAND fails, and when one of them quit while COMMAND ran.
#
# Exit status: COMMAND's own; 77 when the daemons cannot be had here (a
# program missing, or they do not come up within WITH_PIPEWIRE_TIMEOUT
# seconds, default 60: generous, as a loaded machine must not skip the tests);
# 2 for a usage error.
set -uo pipefail

say() { echo "with-pipewire: $*" >&2; }

session_manager=1
while [ $# -gt 0 ]; do
  case "$1" in
    --no-session-manager) session_manager=""; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [ $# -lt 1 ]; then
  say "usage: $0 [--no-session-manager] -- COMMAND [ARG...]"
  exit 2
fi

needed="pipewire pw-cli pw-dump dbus-daemon setpriv"
[ -n "$session_manager" ] && needed="$needed wireplumber"
for program in $needed; do
  if ! command -v "$program" >/dev/null; then
    say "SKIP: $program is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
done

# Directories of runs that were killed outright, whose owner is gone.
tmp_root=${TMPDIR:-/tmp}
for stale in "$tmp_root"/with-pipewire.*; do
  read -r owner 2>/dev/null <"$stale/owner" || continue
  kill -0 "$owner" 2>/dev/null || rm -rf "$stale"
done

work=$(mktemp -d "$tmp_root/with-pipewire.XXXXXX") || { say "mktemp failed"; exit 2; }
echo $$ >"$work/owner"
runtime=$work/run
logs=$work/logs
mkdir -m 700 "$runtime" && mkdir "$logs" "$work/home" || { say "cannot create $work"; exit 2; }

pids=()     # the daemons, in the order they started
names=()
command_pid=""

print_logs() {
  local log
  for log in "$logs"/*.log; do
    [ -s "$log" ] || continue
    echo "---- $(basename "$log") (last 40 lines)" >&2
    tail -n 40 "$log" >&2
  done
}

# stop PID: asks the process to end, and kills it after five seconds.
stop() {
  local pid=$1 i
  kill -TERM "$pid" 2>/dev/null || return 0
  for ((i = 0; i < 50; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

teardown() {
  # A child stopped before it ran its program still has these traps.
  [ "$BASHPID" = $$ ] || return 0
  trap - EXIT INT TERM HUP
  [ -n "$command_pid" ] && stop "$command_pid"
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop "${pids[$i]}"; done
  rm -rf "$work"
}
trap teardown EXIT
# A stop request ends COMMAND too; the status says which signal it was.
trap 'teardown; exit 130' INT
trap 'teardown; exit 143' TERM
trap 'teardown; exit 129' HUP

# The daemons' environment: nothing of the user's.
daemon_env=(env -u DISPLAY -u WAYLAND_DISPLAY -u PIPEWIRE_REMOTE -u PIPEWIRE_CONFIG_DIR
            -u WIREPLUMBER_CONFIG_DIR -u WIREPLUMBER_DATA_DIR
            HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
            XDG_STATE_HOME="$work/home/.local/state" XDG_DATA_HOME="$work/home/.local/share"
            XDG_RUNTIME_DIR="$runtime" PIPEWIRE_RUNTIME_DIR="$runtime"
            DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus")

# start NAME COMMAND...: in the background, logging to NAME.log; killed by the
# kernel when this script dies, however it dies.
start() {
  local name=$1
  shift
  "${daemon_env[@]}" setpriv --pdeathsig KILL -- "$@" >"$logs/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
}

# A bus of our own with no service activation, so that nothing else is started.
cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$runtime/bus</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF

# WirePlumber reads these after its own files of the same folders; they turn
# off what would bring this machine's devices into the graph.
mkdir -p "$work/home/.config/wireplumber/main.lua.d" "$work/home/.config/wireplumber/bluetooth.lua.d"
cat >"$work/home/.config/wireplumber/main.lua.d/60-private-daemon.lua" <<EOF
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
EOF
echo "bluez_monitor.enabled = false" >"$work/home/.config/wireplumber/bluetooth.lua.d/60-private-daemon.lua"

# in_private_env COMMAND...: COMMAND against the private daemon, bounded
# (each try; a busy machine may take seconds to answer one).
in_private_env() { "${daemon_env[@]}" timeout 20 "$@"; }

# wait_for WHAT CHECK...: polls CHECK until it succeeds or the time is up.
deadline=$((SECONDS + ${WITH_PIPEWIRE_TIMEOUT:-60}))
wait_for() {
  local what=$1
  shift
  until "$@"; do
    local i
    for i in "${!pids[@]}"; do
      if ! kill -0 "${pids[$i]}" 2>/dev/null; then
        say "SKIP: ${names[$i]} quit while waiting for $what"
        print_logs
        exit 77
      fi
    done
    if [ $SECONDS -ge $deadline ]; then
      say "SKIP: no $what after ${WITH_PIPEWIRE_TIMEOUT:-60} s"
      print_logs
      exit 77
    fi
    sleep 0.1
  done
}

started=${EPOCHREALTIME/./}
start dbus dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile --nosyslog
wait_for "D-Bus session bus" test -S "$runtime/bus"
start pipewire pipewire
daemon_pid=${pids[-1]}
daemon_up() { in_private_env pw-cli info 0 >/dev/null 2>&1; }
wait_for "PipeWire daemon" daemon_up
if [ -n "$session_manager" ]; then
  start wireplumber wireplumber
  # Its second connection comes once its configuration is loaded.
  wireplumber_up() { in_private_env pw-dump 2>/dev/null | grep -q '"application.name": "WirePlumber \[export\]"'; }
  wait_for "WirePlumber" wireplumber_up
fi
say "daemons up in $(((${EPOCHREALTIME/./} - started) / 1000)) ms"

# COMMAND in the background, so that a stop request reaches the traps at once.
# WITH_PIPEWIRE_RUNTIME_DIR tells the tests that they run here (OnPrivateDaemon);
# WITH_PIPEWIRE_DAEMON_PID is the daemon, for tests that stop it a while.
export XDG_RUNTIME_DIR="$runtime" PIPEWIRE_RUNTIME_DIR="$runtime" WITH_PIPEWIRE_RUNTIME_DIR="$runtime"
export WITH_PIPEWIRE_DAEMON_PID="$daemon_pid"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus"
unset PIPEWIRE_REMOTE
setpriv --pdeathsig TERM -- "$@" &
command_pid=$!
wait "$command_pid"
status=$?
command_pid=""

quit=""
for i in "${!pids[@]}"; do
  kill -0 "${pids[$i]}" 2>/dev/null || quit="$quit ${names[$i]}"
done
if [ -n "$quit" ]; then
  say "quit while the command ran:$quit"
  print_logs
elif [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
  print_logs
fi
exit "$status"
