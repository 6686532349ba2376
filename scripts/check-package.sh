#!/usr/bin/env bash
# Builds the Debian package, validates its desktop entry and AppStream
# metadata, unpacks it into a clean root and starts the demo from there; in CI
# (as root) also installs it with dpkg and starts the installed demo.
# Usage: scripts/check-package.sh BUILD_DIR   (needs a display)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:?build directory}" && pwd)
app_id=com.quillmoor.OrvaneCamera

step() { echo "== $*"; }
fail() { echo "FAILED: $*" >&2; exit 1; }

step "package"
(cd "$build_dir" && cpack -G DEB >/dev/null) || fail "cpack"
deb=$(ls -t "$build_dir"/orvane-camera_*.deb | head -n 1)
echo "$deb"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[[ "$depends" == *libwxgtk3.2* ]] || fail "the package's dependencies were not computed from the binaries"

step "validate"
desktop-file-validate "$here/packaging/linux/$app_id.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$build_dir/packaging/$app_id.metainfo.xml" || fail "AppStream metadata"

# Starts a demo binary and waits for its window; the demo lists its simulated
# cameras, so no error box appears.
start_demo() {
  local binary=$1
  "$binary" >/dev/null 2>&1 &
  local pid=$!
  local shown=""
  for _ in $(seq 1 100); do
    if xdotool search --onlyvisible --pid "$pid" --name '^Orvane Camera$' >/dev/null 2>&1; then shown=1; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ -n "$shown" ] || fail "$binary did not show its window"
  echo "$binary showed its window"
}

step "unpacked into a clean root"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
for f in usr/bin/orvane-camera usr/bin/orvane-camera-demo \
         usr/share/applications/$app_id.desktop usr/share/metainfo/$app_id.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/orvane-camera.svg \
         usr/share/icons/hicolor/48x48/apps/orvane-camera.png; do
  [ -e "$root/$f" ] || fail "missing /$f"
done
start_demo "$root/usr/bin/orvane-camera-demo"

if [ "${CI:-}" = "true" ] && [ "$(id -u)" = 0 ]; then
  step "installed with dpkg"
  dpkg -i "$deb" >/dev/null || fail "dpkg -i"
  start_demo /usr/bin/orvane-camera-demo
  dpkg -r orvane-camera >/dev/null || fail "dpkg -r"
fi
echo "package checks passed"
