#!/usr/bin/env bash
# Robustness stage: the demo program under valgrind memcheck in a virtual
# display. tests/robustness/DemoDriver.cpp runs the program's own main with a
# scripted user: pictures at start-up, a switch through the settings dialog
# to a mode of every format of Demo Camera 1, then to Demo Camera 2 and three
# of its modes, then Escape and Yes.
#
# The toolkit (GTK, GLib, fontconfig, pango, X libraries) keeps blocks it
# never frees, which memcheck reports; the filter below tells them from the
# program's own. For each error, valgrind's stack is walked from the top,
# passing over frames that only carry out a request: the allocator and the
# C and C++ runtimes (libc, libstdc++, valgrind's preload) and code inlined
# from system headers. The first frame left decides: in this repository's
# sources, the program made the call (a leak it lost, a bad read it did):
# the stage fails; anywhere else, it is the toolkit's and only counted.
#
# Usage: scripts/robustness/valgrind-demo.sh [BUILD_DIR]   (default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$(pwd)
build_dir=${1:-${BUILD_DIR:-build}}
started=$SECONDS

scripts/install-deps.sh valgrind
cmake --build "$build_dir" -j"$(nproc)" --target orvane-demo-driven >/dev/null

if [ -z "${INSIDE_XVFB:-}" ] && [ -z "${DISPLAY:-}" ]; then
  INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
# GLib: plain malloc for its slices, and freed memory cleared, so that the
# leak report sees what is really lost.
G_SLICE=always-malloc G_DEBUG=gc-friendly \
  valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite \
    --num-callers=40 --xml=yes --xml-file="$work/memcheck.xml" --log-file="$work/memcheck.log" \
    "$build_dir/tests/robustness/orvane-demo-driven" >"$work/driver.log" 2>&1 || status=$?
cat "$work/driver.log"
if [ "$status" -ne 0 ]; then
  echo "valgrind: the driven demo exited with $status" >&2
  tail -n 30 "$work/memcheck.log" >&2
fi

awk -v repo="$repo/" '
function transparent(obj, dir) {
  return obj ~ /vgpreload|\/libc\.so|\/libstdc\+\+\.so|\/libm\.so|\/ld-linux/ || dir ~ /^\/usr\/include/
}
/<error>/ { inerr = 1; kind = ""; bytes = 0; blocks = 0; owner = ""; where = ""; instack = 0; stacks = 0; next }
!inerr { next }
/<kind>/ { kind = $0; gsub(/.*<kind>|<\/kind>.*/, "", kind) }
/<leakedbytes>/ { bytes = $0; gsub(/[^0-9]/, "", bytes) }
/<leakedblocks>/ { blocks = $0; gsub(/[^0-9]/, "", blocks) }
/<stack>/ { if (stacks == 0) instack = 1; stacks++ }
/<\/stack>/ { instack = 0 }
instack && /<frame>/ { obj = ""; dir = ""; fn = ""; file = ""; line = "" }
instack && /<obj>/ { obj = $0; gsub(/.*<obj>|<\/obj>.*/, "", obj) }
instack && /<fn>/ { fn = $0; gsub(/.*<fn>|<\/fn>.*/, "", fn) }
instack && /<dir>/ { dir = $0; gsub(/.*<dir>|<\/dir>.*/, "", dir) }
instack && /<file>/ { file = $0; gsub(/.*<file>|<\/file>.*/, "", file) }
instack && /<line>/ { line = $0; gsub(/.*<line>|<\/line>.*/, "", line) }
instack && /<\/frame>/ {
  if (owner == "" && !transparent(obj, dir)) {
    owner = index(dir "/", repo) == 1 ? "program" : "toolkit"
    where = fn " (" (file == "" ? obj : file ":" line) ")"
  }
}
/<\/error>/ {
  inerr = 0
  leak = kind == "Leak_DefinitelyLost"
  if (owner == "program") {
    printf "valgrind: %s in program code at %s%s\n", kind, where, leak ? " (" bytes " bytes in " blocks " blocks)" : ""
    program++
  } else if (leak) {
    toolkitBlocks += blocks; toolkitBytes += bytes
  } else {
    others++
  }
}
END {
  printf "valgrind: errors in program code: %d; definitely lost in the toolkit: %d blocks (%d bytes); other toolkit errors: %d\n", program, toolkitBlocks, toolkitBytes, others
  exit program > 0 ? 1 : 0
}' "$work/memcheck.xml" || status=1
echo "valgrind: stage took $((SECONDS - started)) s"
exit "$status"
