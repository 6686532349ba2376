#!/usr/bin/env bash
# Prints the figures of the fault sweep and the soak from a finished ctest
# run (its Testing/Temporary/LastTest.log keeps the output of every test).
# Usage: scripts/robustness/summary.sh [BUILD_DIR] [LABEL]   (default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${1:-build}
label=${2:-tests}
log=$build_dir/Testing/Temporary/LastTest.log
if [ ! -f "$log" ]; then
  echo "$label: no test log in $build_dir" >&2
  exit 1
fi
awk -v label="$label" '
/^\[ sweep    \]/ { split($0, a, ": "); n = a[length(a)] + 0; cases += n; phases++ }
/^\[ soak     \]/ { sub(/^\[ soak     \] /, ""); print label ": soak: " $0 }
END { printf "%s: fault sweep: %d cases in %d sweeps (6 phases, each call failing / each object missing)\n", label, cases, phases }
' "$log"
