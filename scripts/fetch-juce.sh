#!/usr/bin/env bash
# Fetches JUCE 8 from Debian 13's source package into deps/juce, through a private apt
# configuration: the system's sources, lists and caches stay untouched, and no trixie binary
# package is ever installed. Debian's patches (system zlib, libpng, libjpeg) are applied by
# `apt-get source`. Idempotent: does nothing once the pinned version is unpacked.
set -euo pipefail

JUCE_VERSION="8.0.6+ds-2"
root="$(cd "$(dirname "$0")/.." && pwd)"
deps="$root/deps"
dest="$deps/juce"
stamp="$dest/.lumo-juce-version"

if [[ -f "$stamp" && "$(cat "$stamp")" == "$JUCE_VERSION" ]]; then
    exit 0
fi

apt_dir="$deps/apt"
source "$root/scripts/private-apt.sh"
private_apt_init "$apt_dir" \
    "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian trixie main"
mkdir -p "$apt_dir/src"

echo "Fetching JUCE $JUCE_VERSION source from Debian trixie (private apt configuration)..."
private_apt -qq update
rm -rf "$apt_dir/src"/*
(cd "$apt_dir/src" && private_apt -qq source "juce=$JUCE_VERSION")

unpacked="$(find "$apt_dir/src" -maxdepth 1 -mindepth 1 -type d -name 'juce-*' | head -n 1)"
[[ -n "$unpacked" ]] || { echo "apt-get source juce left no source tree" >&2; exit 1; }
rm -rf "$dest"
mv "$unpacked" "$dest"
rm -rf "$apt_dir/src"/*
echo "$JUCE_VERSION" > "$stamp"
echo "JUCE $JUCE_VERSION ready in $dest"
