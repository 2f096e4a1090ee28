#!/usr/bin/env bash
# Fetches libebur128 (the loudness meter, MIT licence) from Debian 12's source package into
# deps/libebur128, through a private apt configuration as for JUCE. Its one C file is compiled
# into LUMO for Linux and Windows alike (src/CMakeLists.txt), so neither bundle needs the library
# on the user's machine. Idempotent: does nothing once the pinned version is unpacked.
set -euo pipefail

EBUR128_VERSION="1.2.6-1"
root="$(cd "$(dirname "$0")/.." && pwd)"
deps="$root/deps"
dest="$deps/libebur128"
stamp="$dest/.lumo-ebur128-version"

if [[ -f "$stamp" && "$(cat "$stamp")" == "$EBUR128_VERSION" ]]; then
    exit 0
fi

apt_dir="$deps/apt-bookworm"
source "$root/scripts/private-apt.sh"
private_apt_init "$apt_dir" \
    "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main"
mkdir -p "$apt_dir/src"

echo "Fetching libebur128 $EBUR128_VERSION source from Debian bookworm (private apt configuration)..."
private_apt -qq update
rm -rf "$apt_dir/src"/*
(cd "$apt_dir/src" && private_apt -qq source "libebur128=$EBUR128_VERSION" >/dev/null)

unpacked="$(find "$apt_dir/src" -maxdepth 1 -mindepth 1 -type d -name 'libebur128-*' | head -n 1)"
[[ -n "$unpacked" ]] || { echo "apt-get source libebur128 left no source tree" >&2; exit 1; }
rm -rf "$dest"
mv "$unpacked" "$dest"
rm -rf "$apt_dir/src"/*
echo "$EBUR128_VERSION" > "$stamp"
echo "libebur128 $EBUR128_VERSION ready in $dest"
