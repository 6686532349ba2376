#!/usr/bin/env bash
# Installs the MinGW-w64 cross toolchain, Wine and the tools the Windows stage
# uses, when missing. Exits 3 when apt-get cannot install them (no root, no
# package archive), so that the stage can tell "cannot run here" from a fault.
# With --list, prints the packages and installs nothing.
set -euo pipefail

packages=(
  cmake make pkg-config dpkg-dev
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev
  googletest
  wine wine64
  xvfb xauth xdotool x11-utils imagemagick python3 binutils
)

if [ "${1:-}" = --list ]; then
  echo "${packages[*]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null || ! sudo -n true 2>/dev/null; then
    echo "Cannot install ${missing[*]}: not root and no password-less sudo" >&2
    exit 3
  fi
  sudo="sudo -n"
fi
if ! command -v apt-get >/dev/null; then
  echo "Cannot install ${missing[*]}: no apt-get" >&2
  exit 3
fi
echo "Installing: ${missing[*]}" >&2
$sudo apt-get -o DPkg::Lock::Timeout=900 update -qq || exit 3
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >&2 || exit 3
