#!/usr/bin/env bash
# Renders the icon's PNG sizes and the Windows .ico from orvane-camera.svg (needs rsvg-convert,
# Debian package librsvg2-bin). The PNGs are committed.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" orvane-camera.svg -o "orvane-camera-$size.png"
done
# The Windows programs' icon, from the same sizes (ImageMagick).
convert orvane-camera-{16,32,48,64,128,256}.png orvane-camera.ico
