#!/usr/bin/env bash
# Installs the packages needed to build and test the program, when missing;
# with --program, only those needed to build the programs themselves.
# Usage: scripts/install-deps.sh [--program] [extra-package...]
set -euo pipefail

program_packages=(
  cmake make g++ pkg-config
  libwxgtk3.2-dev libcairo2-dev
  libjpeg-dev libturbojpeg0-dev
  libpipewire-0.3-dev libspa-0.2-dev
)
if [ "${1:-}" = --program ]; then
  shift
  packages=("${program_packages[@]}" "$@")
else
  packages=(
  "${program_packages[@]}"
  libgtest-dev libgmock-dev
  libbenchmark-dev libyuv-dev libswscale-dev
  pipewire pipewire-bin libspa-0.2-modules wireplumber dbus-daemon
  xvfb xauth xdotool
  desktop-file-utils appstream dpkg-dev
  "$@"
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
