#!/usr/bin/env bash
# Builds the program and starts the viewer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
exec "${BUILD_DIR:-build}/orvane-camera" "$@"
