#!/usr/bin/env bash
# Builds the program and runs every test; GUI tests get a virtual display
# (Xvfb) when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
build_dir=${BUILD_DIR:-build}
run=(ctest --test-dir "$build_dir" --output-on-failure --timeout 1500)
if [ -z "${DISPLAY:-}" ]; then
  run=(xvfb-run -a -s "-screen 0 1600x1200x24" "${run[@]}")
fi
"${run[@]}"
scripts/windows/stage.sh  # the Windows build under Wine; skips only where it cannot be installed
