#!/usr/bin/env bash
# Installs the packages needed to build and test the program, when missing.
# Usage: scripts/install-deps.sh [extra-package...]
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  libwxgtk3.2-dev
  libjpeg-dev libturbojpeg0-dev
  libpipewire-0.3-dev libspa-0.2-dev
  libgtest-dev libgmock-dev
  libbenchmark-dev libyuv-dev libswscale-dev
  xvfb xauth xdotool
  desktop-file-utils appstream dpkg-dev
  "$@"
)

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
