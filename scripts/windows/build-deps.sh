#!/usr/bin/env bash
# Builds GoogleTest (from /usr/src/googletest, Debian's googletest package) and
# libjpeg-turbo (Debian's source package, for the demo cameras' MJPEG frames)
# for Windows with the MinGW-w64 toolchain, into a cache directory outside the
# repository, once. Prints the install prefix on stdout.
# Usage: scripts/windows/build-deps.sh [prefix]
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)

if [ "$(id -u)" -eq 0 ]; then default_prefix=/var/cache/orvane-win-deps
else default_prefix=${XDG_CACHE_HOME:-$HOME/.cache}/orvane-win-deps; fi
prefix=${1:-${ORVANE_WIN_DEPS_PREFIX:-$default_prefix}}
stamp_text="googletest libjpeg-turbo static mingw-w64 posix 1"

if [ -f "$prefix/.orvane-complete" ] && [ "$(cat "$prefix/.orvane-complete")" = "$stamp_text" ]; then
  echo "$prefix"
  exit 0
fi

log() { echo "build-deps: $*" >&2; }
toolchain=$repo/cmake/mingw-w64-x86_64.cmake
work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-win-deps.XXXXXX")
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"

log "GoogleTest"
cmake -S /usr/src/googletest -B "$work/gtest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=OFF \
  > "$work/gtest.log" 2>&1 || { tail -30 "$work/gtest.log" >&2; exit 1; }
cmake --build "$work/gtest" -j2 >> "$work/gtest.log" 2>&1 || { tail -30 "$work/gtest.log" >&2; exit 1; }
cmake --install "$work/gtest" >> "$work/gtest.log" 2>&1

# The source package needs a deb-src entry for the archive the system already uses.
if ! apt-cache showsrc libjpeg-turbo 2>/dev/null | grep -q '^Package:'; then
  "$repo/scripts/windows/add-deb-src.sh"
fi
log "libjpeg-turbo"
cd "$work"
apt-get source -qq --download-only libjpeg-turbo >&2 2>/dev/null
dpkg-source -x --no-check libjpeg-turbo_*.dsc jpeg-src >/dev/null 2>&1
cmake -S jpeg-src -B jpeg-build -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
  -DWITH_TURBOJPEG=ON -DWITH_JAVA=OFF > "$work/jpeg.log" 2>&1 || { tail -30 "$work/jpeg.log" >&2; exit 1; }
cmake --build jpeg-build -j2 --target turbojpeg-static >> "$work/jpeg.log" 2>&1 || { tail -30 "$work/jpeg.log" >&2; exit 1; }
mkdir -p "$prefix/lib/pkgconfig" "$prefix/include"
cp jpeg-build/libturbojpeg.a "$prefix/lib/"
cp jpeg-src/turbojpeg.h "$prefix/include/"
cat > "$prefix/lib/pkgconfig/libturbojpeg.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libturbojpeg
Description: TurboJPEG API of libjpeg-turbo (static, MinGW-w64)
Version: $(sed -n 's/^set(VERSION \([0-9.]*\)).*/\1/p' jpeg-src/CMakeLists.txt)
Libs: -L\${libdir} -lturbojpeg
Cflags: -I\${includedir}
PC

echo "$stamp_text" > "$prefix/.orvane-complete"
log "installed into $prefix"
echo "$prefix"
