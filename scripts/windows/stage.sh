#!/usr/bin/env bash
# The Windows stage of the tests: cross-builds the programs and the tests with
# MinGW-w64, runs the tests under Wine and checks both programs' windows under
# Wine on a virtual display. Installs what it needs with apt-get; builds
# wxWidgets, GoogleTest and libjpeg-turbo for Windows once into cache
# directories outside the repository (/var/cache as root, ~/.cache otherwise).
# Skips (exit 0) only where the toolchain cannot be installed.
# Environment: WIN_BUILD_DIR (default build-win), WIN_JOBS (default 2 in CI, 1 otherwise),
# ORVANE_BUILD_NICE (niceness of the compilers, default 0).
set -uo pipefail
cd "$(dirname "$0")/../.."
repo=$(pwd)
build=${WIN_BUILD_DIR:-build-win}
jobs=${WIN_JOBS:-$([ "${CI:-}" = true ] && echo 2 || echo 1)}
logs=$build/stage-logs
started=$SECONDS
passed=0
failed=0
skipped=0

say() { echo "windows-stage: $*"; }
step_ok() { say "PASS $1 ($(( SECONDS - step_start )) s)${2:+: $2}"; }
step_fail() {
  say "FAIL $1${2:+: $2}"
  [ -n "${3:-}" ] && [ -f "$3" ] && tail -40 "$3" | sed 's/^/    /'
  say "stopped after $(( SECONDS - started )) s"
  echo "windows: $passed passed, $(( failed + 1 )) failed"
  exit 1
}

step_start=$SECONDS
if ! command -v apt-get >/dev/null && ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  say "SKIPPED: no apt-get to install the MinGW-w64 toolchain and Wine here"
  exit 0
fi
scripts/windows/install-toolchain.sh > /tmp/orvane-win-install.log 2>&1
status=$?
if [ $status -eq 3 ]; then
  say "SKIPPED: the MinGW-w64 toolchain and Wine cannot be installed here ($(tail -1 /tmp/orvane-win-install.log))"
  exit 0
fi
[ $status -eq 0 ] || step_fail toolchain "apt-get failed" /tmp/orvane-win-install.log
step_ok toolchain "MinGW-w64 (posix), Wine $(wine --version 2>/dev/null)"

mkdir -p "$logs"

step_start=$SECONDS
wx_prefix=$(scripts/windows/build-wx.sh 2> "$logs/wx.log") || step_fail wxWidgets "build failed" "$logs/wx.log"
step_ok wxWidgets "$wx_prefix"

step_start=$SECONDS
deps_prefix=$(scripts/windows/build-deps.sh 2> "$logs/deps.log") || step_fail libraries "build failed" "$logs/deps.log"
step_ok libraries "GoogleTest and libjpeg-turbo in $deps_prefix"

step_start=$SECONDS
# A few files per compiler run (CMake's unity build): the toolkit's and the
# test framework's headers are read once per batch; the Linux build compiles
# every file on its own.
targets=(orvane-camera orvane-camera-demo orvane-unit-tests orvane-convert-tests orvane-windows-tests)
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
  -DORVANE_WINDOWS_DEPS="$wx_prefix;$deps_prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_UNITY_BUILD=ON \
  -DCMAKE_CXX_FLAGS="-Werror" > "$logs/configure.log" 2>&1 || step_fail configure "cmake failed" "$logs/configure.log"
nice -n "${ORVANE_BUILD_NICE:-0}" cmake --build "$build" -j"$jobs" --target "${targets[@]}" > "$logs/build.log" 2>&1 \
  || step_fail build "compiling or linking failed" "$logs/build.log"
if grep -q 'warning:' "$logs/build.log"; then
  grep 'warning:' "$logs/build.log" | head -20
  step_fail build "warnings"
fi
step_ok build "${targets[*]} (-Wall -Wextra -Werror)"

exe() { find "$build" -name "$1.exe" -not -path '*/wine-prefix/*' -not -path '*/CMakeFiles/*' | head -1; }

# Both programs: GUI subsystem, version resource and manifest, and no MinGW
# runtime DLL to ship beside them.
step_start=$SECONDS
for program in orvane-camera orvane-camera-demo; do
  file=$(exe $program)
  [ -n "$file" ] || step_fail "$program.exe" "not built"
  headers=$(x86_64-w64-mingw32-objdump -p "$file")
  grep -q 'Subsystem.*(Windows GUI)' <<<"$headers" || step_fail "$program.exe" "not a GUI-subsystem program"
  if grep -iE 'DLL Name: (libstdc|libgcc|libwinpthread)' <<<"$headers"; then
    step_fail "$program.exe" "needs MinGW runtime DLLs"
  fi
  texts=$(strings -el "$file")
  for text in "Orvane Camera" "ProductVersion" "$program.exe"; do
    grep -qF "$text" <<<"$texts" || step_fail "$program.exe" "version resource lacks '$text'"
  done
  grep -qF AAAA_ORVANE_CAMERA <<<"$texts" || step_fail "$program.exe" "no icon"
  grep -q 'Microsoft.Windows.Common-Controls' <(strings "$file") || step_fail "$program.exe" "no manifest"
done
step_ok programs "GUI subsystem, icon, version resource, manifest, statically linked"

# The download: both programs and a short readme in one zip.
step_start=$SECONDS
version=$(sed -n 's/^project(OrvaneCamera VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip_file="$build/orvane-camera-$version-windows-x64.zip"
staging="$build/zip/orvane-camera-$version"
rm -rf "$build/zip" "$zip_file"
mkdir -p "$staging"
cp "$(exe orvane-camera)" "$(exe orvane-camera-demo)" "$staging/"
sed "s/@VERSION@/$version/" packaging/windows/README.txt | sed 's/$/\r/' > "$staging/README.txt"
(cd "$build/zip" && python3 -m zipfile -c "$repo/$zip_file" "orvane-camera-$version") || step_fail zip "zipping failed"
listing=$(python3 -m zipfile -l "$zip_file")
for entry in orvane-camera.exe orvane-camera-demo.exe README.txt; do
  grep -q "orvane-camera-$version/$entry" <<<"$listing" || step_fail zip "$entry missing from $zip_file"
done
step_ok zip "$zip_file"

export WINEPREFIX="$repo/$build/wine-prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
step_start=$SECONDS
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 300 wineboot -i > "$logs/wineboot.log" 2>&1 || step_fail wine-prefix "wineboot failed" "$logs/wineboot.log"
fi
timeout 60 wineserver -w
step_ok wine-prefix "$WINEPREFIX"

# The console tests under Wine.
for test in orvane-unit-tests orvane-convert-tests orvane-windows-tests; do
  step_start=$SECONDS
  file=$(exe $test)
  [ -n "$file" ] || step_fail "$test" "not built"
  timeout 900 wine "$file" --gtest_color=no 2>&1 | tr -d '\r' > "$logs/$test.log"
  status=${PIPESTATUS[0]}
  count() { sed -n "s/^\[  $1 *\] \([0-9]*\) tests*[,.].*/\1/p" "$logs/$test.log" | head -1; }
  ok=$(count PASSED); bad=$(count FAILED); skip=$(count SKIPPED)
  ok=${ok:-0}; bad=${bad:-0}; skip=${skip:-0}
  if [ "$status" -ne 0 ] || [ "$bad" -ne 0 ] || [ "$ok" -eq 0 ]; then
    grep -E '^\[  FAILED  \]|Failure' "$logs/$test.log" | head -20
    step_fail "$test" "exit status $status, $ok passed, $bad failed" "$logs/$test.log"
  fi
  passed=$(( passed + ok )); skipped=$(( skipped + skip ))
  step_ok "$test" "$ok passed, $skip skipped under Wine"
done

# The programs' windows.
for check in "demo orvane-camera-demo" "camera orvane-camera" "demo-192 orvane-camera-demo"; do
  read -r mode program <<<"$check"
  step="$program.exe window"
  [ "$mode" = demo-192 ] && step="$step at 192 DPI"
  step_start=$SECONDS
  timeout 300 scripts/windows/check-gui.sh "$mode" "$(exe $program)" "$logs/gui" 2> "$logs/gui-$mode.log" \
    || step_fail "$step" "$(grep FAIL "$logs/gui-$mode.log" | tail -1)" "$logs/gui-$mode.log"
  sed 's/^/    /' "$logs/gui-$mode.log"
  # The check at another DPI sets the prefix back when it ends; none set is 96.
  logpixels=$(awk '/^\[/ { desktop = ($0 ~ /^\[Control Panel\\\\Desktop\]/) }
                   desktop && /^"LogPixels"=/ { print }' "$WINEPREFIX/user.reg")
  case $logpixels in
    "" | '"LogPixels"=dword:00000060') ;;
    *) step_fail "$step" "the Wine prefix was left at another DPI ($logpixels)" ;;
  esac
  passed=$(( passed + 1 ))
  step_ok "$step" "screenshots in $logs/gui"
done

say "all steps passed in $(( SECONDS - started )) s"
echo "windows: $passed passed, $failed failed, $skipped skipped"
