#!/usr/bin/env bash
# Installs the packages needed to build and test the program, when missing.
#   --program  only those needed to build the programs themselves
#   --stages   also what the later test stages need (the vivid virtual machine,
#              clang for fuzzing, valgrind, the Windows toolchain and Wine, the
#              source entries the Windows stage builds from): one apt-get for
#              all, so that no stage waits for a download of its own
# Usage: scripts/install-deps.sh [--program | --stages] [extra-package...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

program_packages=(
  cmake make g++ pkg-config
  libwxgtk3.2-dev libcairo2-dev libgtk-3-dev libx11-dev libxext-dev
  libjpeg-dev libturbojpeg0-dev
  libpipewire-0.3-dev libspa-0.2-dev
)
test_packages=(
  libgtest-dev libgmock-dev
  libbenchmark-dev libyuv-dev libswscale-dev
  pipewire pipewire-bin libspa-0.2-modules wireplumber dbus-daemon
  xvfb xauth xdotool
  desktop-file-utils appstream dpkg-dev
)
mode=tests
case "${1:-}" in
  --program) mode=program; shift ;;
  --stages) mode=stages; shift ;;
esac
packages=("${program_packages[@]}")
[ "$mode" = program ] || packages+=("${test_packages[@]}")
if [ "$mode" = stages ]; then
  # The vivid stage's virtual machine and what runs in it (scripts/with-vivid.sh,
  # tests/vivid/CMakeLists.txt), fuzzing, valgrind, and the Windows stage.
  packages+=(qemu-system-x86 busybox-static cpio kmod xz-utils
             v4l-utils udev dbus python3 gstreamer1.0-pipewire gstreamer1.0-tools
             clang libclang-rt-14-dev valgrind)
  read -r -a windows <<<"$("$here/windows/install-toolchain.sh" --list)"
  packages+=("${windows[@]}")
fi
packages+=("$@")

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
# Another apt-get at work (a stage beside this one) is waited for, not failed on.
apt_get() { DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 "$@"; }

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
# The Windows stage builds wxWidgets and libjpeg-turbo from their source packages.
if [ "$mode" = stages ] && ! apt-cache showsrc wxwidgets3.2 2>/dev/null | grep -q '^Package:'; then
  $sudo "$here/windows/add-deb-src.sh"
fi
exit 0
