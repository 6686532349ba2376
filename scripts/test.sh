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
# Robustness stages (scripts/robustness/), each bounded in time: the tests
# again under ASan/UBSan, a minute of fuzzing per target, the demo under valgrind.
scripts/robustness/summary.sh "$build_dir"
timeout -k 10 1200 scripts/robustness/sanitize.sh
timeout -k 10 300 scripts/robustness/fuzz.sh 60
timeout -k 10 600 scripts/robustness/valgrind-demo.sh "$build_dir"
scripts/windows/stage.sh  # the Windows build under Wine; skips only where it cannot be installed
