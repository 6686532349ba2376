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
# Each sweep prints "[ sweep    ] <phase>, <fault>: <n> cases"; the soak
# prints its own figures, passed on as they are.
awk -v label="$label" '
/^\[ sweep    \] / {
  line = $0
  sub(/^\[ sweep    \] /, "", line)
  colon = match(line, /: [0-9]+ cases$/)
  if (!colon) next
  n = substr(line, colon + 2) + 0
  head = substr(line, 1, colon - 1)
  comma = match(head, /, [^,]*$/)
  phase = comma ? substr(head, 1, comma - 1) : head
  fault = comma ? substr(head, comma + 2) : "?"
  cases += n; sweeps++
  if (!(phase in phases)) { phases[phase] = 1; nphases++ }
  if (!(fault in byFault)) faults[++nfaults] = fault
  byFault[fault] += n
}
/^\[ soak     \] / { sub(/^\[ soak     \] /, ""); print label ": soak: " $0; soaks++ }
END {
  if (sweeps == 0) {
    printf "%s: fault sweep: no sweep in this log\n", label
  } else {
    kinds = ""
    for (i = 1; i <= nfaults; i++) kinds = kinds (i > 1 ? ", " : "") faults[i] ": " byFault[faults[i]]
    printf "%s: fault sweep: %d cases in %d sweeps of %d phases (%s)\n", label, cases, sweeps, nphases, kinds
  }
  if (soaks == 0) printf "%s: soak: no soak in this log\n", label
}
' "$log"
