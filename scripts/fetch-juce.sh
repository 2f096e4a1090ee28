#!/usr/bin/env bash
# Fetches JUCE 8 from Debian 13's source package into deps/juce, through a private apt
# configuration: the system's sources, lists and caches stay untouched, and no trixie binary
# package is ever installed. Debian's patches (system zlib, libpng, libjpeg) are applied by
# `apt-get source`. Idempotent: does nothing once the pinned version is unpacked.
set -euo pipefail

JUCE_VERSION="8.0.6+ds-2"
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/private-apt.sh"
fetch_source_package juce "$JUCE_VERSION" trixie "$root/deps/juce"
