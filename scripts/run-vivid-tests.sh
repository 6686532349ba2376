#!/usr/bin/env bash
# Runs the V4L2 backend's tests against the kernel's vivid driver inside a
# virtual machine, through the shared vivid runner next to the repository.
# Usage: scripts/run-vivid-tests.sh TEST_BINARY
# Exit 77 (a skip for ctest) when the runner is not there.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runner=${VIVID_RUNNER:-$here/../shared/tools/run-vivid-test.sh}
if [ ! -f "$runner" ]; then
  echo "Skipping the tests against the kernel's vivid driver: no runner at $runner"
  exit 77
fi
# Two webcams with one card name, one multiplanar-only node, one to unplug.
export VIVID_PARAMS="n_devs=4 node_types=0x1,0x1,0x1,0x1 multiplanar=1,1,2,1 num_inputs=1,1,1,1 input_types=0,0,0,0"
export VIVID_LOG=${VIVID_LOG:-$(dirname "$1")/vivid-guest.log}
bash "$runner" "$@"
status=$?
if [ "$status" -ne 0 ] && [ -f "$VIVID_LOG" ]; then
  echo "--- guest log (last 80 lines) ---"
  tail -n 80 "$VIVID_LOG"
fi
exit "$status"
