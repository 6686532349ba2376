#!/usr/bin/env bash
# Builds wxWidgets 3.2 for Windows (MSW, static, MinGW-w64) from Debian's
# source package into a cache directory outside the repository, once; later
# runs find it and do nothing. Prints the install prefix on stdout.
# Unoptimised (-O0): it only runs the tests and checks the windows under
# Wine, and compiles in about half the time of -O2.
# Usage: scripts/windows/build-wx.sh [prefix]
# Environment: ORVANE_BUILD_NICE (niceness of the compiler, default 0).
set -euo pipefail

if [ "$(id -u)" -eq 0 ]; then default_prefix=/var/cache/orvane-wx-msw
else default_prefix=${XDG_CACHE_HOME:-$HOME/.cache}/orvane-wx-msw; fi
prefix=${1:-${ORVANE_WX_MSW_PREFIX:-$default_prefix}}
host=x86_64-w64-mingw32
# Bumped whenever the configuration below changes, so that an old cache is rebuilt.
stamp_text="wxwidgets3.2 msw static posix unoptimised 2"

if [ -f "$prefix/.orvane-complete" ] && [ "$(cat "$prefix/.orvane-complete")" = "$stamp_text" ]; then
  echo "$prefix"
  exit 0
fi

log() { echo "build-wx: $*" >&2; }

# The source package needs a deb-src entry for the archive the system already uses.
if ! apt-cache showsrc wxwidgets3.2 2>/dev/null | grep -q '^Package:'; then
  "$(dirname "$0")/add-deb-src.sh"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-wx-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cd "$work"
log "fetching the wxwidgets3.2 source package"
apt-get source -qq --download-only wxwidgets3.2 >&2 2>/dev/null
dpkg-source -x --no-check wxwidgets3.2_*.dsc src >&2 >/dev/null
cd src

log "configuring for $host into $prefix"
rm -rf "$prefix"
mkdir -p build
cd build
../configure --host=$host --build="$(gcc -dumpmachine)" \
  CC=$host-gcc-posix CXX=$host-g++-posix \
  --prefix="$prefix" --with-msw --disable-shared --enable-pch --with-zlib=sys \
  --disable-optimise \
  --without-subdirs \
  --without-libpng --without-libjpeg --without-libtiff --without-expat --without-liblzma \
  --without-regex --without-opengl --without-libcurl \
  --disable-xrc --disable-html --disable-aui --disable-propgrid --disable-ribbon \
  --disable-richtext --disable-stc --disable-webview --disable-mediactrl --disable-sockets \
  --disable-webrequest --disable-debugreport --disable-sound --disable-svg \
  > "$work/configure.log" 2>&1 || { tail -40 "$work/configure.log" >&2; exit 1; }

log "building (make -j2)"
nice -n "${ORVANE_BUILD_NICE:-0}" make -j2 > "$work/make.log" 2>&1 || { grep -m20 -i -B2 -A5 'error' "$work/make.log" >&2; tail -20 "$work/make.log" >&2; exit 1; }
make install > "$work/install.log" 2>&1 || { tail -20 "$work/install.log" >&2; exit 1; }
echo "$stamp_text" > "$prefix/.orvane-complete"
log "installed into $prefix"
echo "$prefix"
