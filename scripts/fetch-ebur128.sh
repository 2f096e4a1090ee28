#!/usr/bin/env bash
# Fetches libebur128 (the loudness meter, MIT licence) from Debian 12's source package into
# deps/libebur128, through a private apt configuration as for JUCE. Its one C file is compiled
# into LUMO for Linux and Windows alike (cmake/LumoEbur128.cmake), so neither bundle needs the
# library on the user's machine. Idempotent: does nothing once the pinned version is unpacked.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/private-apt.sh"
fetch_source_package libebur128 "1.2.6-1" bookworm "$root/deps/libebur128"
