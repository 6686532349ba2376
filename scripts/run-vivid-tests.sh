#!/usr/bin/env bash
# Runs the V4L2 backend's tests (tests/v4l2/VividTest.cpp) against the
# kernel's vivid driver, on this machine or in a virtual machine (see
# scripts/with-vivid.sh).
# Usage: scripts/run-vivid-tests.sh TEST_BINARY [GTEST_ARG...]
# Exit 77 (a skip for ctest) when vivid cannot be had here.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# Two webcams with one card name, one multiplanar-only node, one to unplug.
params="n_devs=4 node_types=0x1,0x1,0x1,0x1 multiplanar=1,1,2,1 num_inputs=1,1,1,1 input_types=0,0,0,0"
binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
# Below the VM's own limit (scripts/with-vivid.sh): a hung test ends with its own output.
exec "$here/with-vivid.sh" --vivid "$params" -- timeout -k 5 900 "$binary" "$@"
