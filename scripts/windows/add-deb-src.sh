#!/usr/bin/env bash
# Adds deb-src entries for the Debian archive and suites that the system
# already uses, so that apt-get source works, and refreshes the lists.
set -euo pipefail
echo "add-deb-src: adding deb-src entries for the configured Debian archive" >&2
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
    > /etc/apt/sources.list.d/orvane-deb-src.sources
fi
if [ -f /etc/apt/sources.list ]; then
  sed -n -e 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list > /etc/apt/sources.list.d/orvane-deb-src.list
fi
apt-get update -qq
