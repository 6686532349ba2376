#!/usr/bin/env bash
# Refreshes docs/screenshot.png: the demo program's window under a virtual
# display, showing its first simulated camera.
# Usage: scripts/make-screenshot.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh imagemagick
build_dir=${1:-build}
[ -x "$build_dir/orvane-camera-demo" ] || scripts/build.sh

if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
"$build_dir/orvane-camera-demo" >/dev/null 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" --name '^Orvane Camera$' | head -n 1)
sleep 3  # a few frames, so the counter and the block have moved
import -window "$window" docs/screenshot.png
echo "docs/screenshot.png updated"
