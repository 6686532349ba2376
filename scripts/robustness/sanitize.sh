#!/usr/bin/env bash
# Robustness stage: the whole test suite (logic, windows, conversion, V4L2
# pieces, fault sweep, soak, fuzz replays) built a second time with
# AddressSanitizer and UndefinedBehaviorSanitizer (ORVANE_SANITIZE) and run;
# the first finding stops the test that made it, which then fails.
# Not run here: the package test and the vivid tests (a virtual machine).
#
# Usage: scripts/robustness/sanitize.sh [BUILD_DIR]   (default build-asan)
# Environment: ORVANE_BUILD_NICE (niceness of the compiler, default 0).
set -euo pipefail
cd "$(dirname "$0")/../.."
here=$(pwd)/scripts/robustness
build_dir=${1:-build-asan}
started=$SECONDS

scripts/install-deps.sh
# -O1 -g1, as the sanitizers are usually built: a finding still names its
# file and line, and the build takes half the time of -O2 -g. Files are
# compiled a few at a time (CMake's unity build): the instrumented inline
# code of the headers every test includes is then made once per batch, not
# once per file. The main build keeps one file at a time, so that each file
# is still seen to compile on its own.
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_UNITY_BUILD=ON \
  -DORVANE_BUILD_BENCHMARKS=OFF >/dev/null
nice -n "${ORVANE_BUILD_NICE:-0}" cmake --build "$build_dir" -j"$(nproc)" >/dev/null
built=$SECONDS

# halt_on_error: stop at the first report; detect_leaks: LeakSanitizer at
# exit, with the toolkit's own one-time allocations suppressed (lsan.supp).
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1
# GTK's accessibility bridge is not under test; unloaded, its connection to
# the accessibility bus and the strings it keeps for the whole process are
# not there to be reported (no suppression needed for them).
export NO_AT_BRIDGE=1
export LSAN_OPTIONS=suppressions=$here/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
run=(ctest --test-dir "$build_dir" --output-on-failure --timeout 1500 -j"$(nproc)"
     -LE '^(package|device)$')
if [ -z "${DISPLAY:-}" ]; then
  run=(xvfb-run -a -s "-screen 0 1600x1200x24" "${run[@]}")
fi
status=0
"${run[@]}" >"$build_dir/sanitize.log" 2>&1 || status=$?
grep -E "tests passed|tests failed" "$build_dir/sanitize.log" | sed 's/^/sanitizers: /' || true
scripts/robustness/summary.sh "$build_dir" sanitizers || true
if [ "$status" -ne 0 ]; then
  grep -E "ERROR: (Address|Leak)Sanitizer|runtime error:|Failed|\*\*\*" "$build_dir/sanitize.log" | head -n 40 >&2
  echo "sanitizers: FAILED; the whole log is $build_dir/sanitize.log" >&2
fi
echo "sanitizers: build $((built - started)) s, tests $((SECONDS - built)) s"
exit "$status"
