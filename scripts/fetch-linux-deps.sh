#!/usr/bin/env bash
# What the Linux bundle builds in rather than links, so that it loads on every current desktop
# distribution and not only on Debian 12, fetched without touching the system (a private apt
# configuration, as for JUCE) into the git-ignored deps/linux:
#   prefix/  libjpeg-turbo built from Debian 12's source as a static, position-independent
#            library. Debian's JUCE links the system's image libraries; its libjpeg.so.62 is
#            Debian's and Fedora's soname, while Ubuntu and Arch install libjpeg.so.8 instead,
#            so a bundle that needs it would not load there. libpng16 and zlib have one soname
#            everywhere and stay shared.
# Idempotent: done once, then skipped (a stamp).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/deps/linux"
apt_dir="$out/apt"
prefix="$out/prefix"
[[ -f "$prefix/.done" ]] && exit 0

source "$root/scripts/private-apt.sh"
source "$root/scripts/compiler-cache.sh"
private_apt_init "$apt_dir" \
    "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main"
mkdir -p "$apt_dir/work"
private_apt -qq update
rm -rf "$prefix" "$apt_dir/work"/* && mkdir -p "$prefix"

(cd "$apt_dir/work" && private_apt -qq source libjpeg-turbo >/dev/null 2>&1)
jpeg="$(find "$apt_dir/work" -maxdepth 1 -mindepth 1 -type d | head -n 1)"
[[ -n "$jpeg" ]] || { echo "apt-get source libjpeg-turbo left no source tree" >&2; exit 1; }
# Without SIMD (no assembler needed): LUMO itself never decodes a JPEG, the framework's image
# code only has to link.
cmake -S "$jpeg" -B "$jpeg/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR="$prefix/lib" -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DENABLE_SHARED=OFF \
    -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -Wno-dev >/dev/null
cmake --build "$jpeg/build" -j "$(nproc)" >/dev/null && cmake --install "$jpeg/build" >/dev/null
# JUCE's JPEG loader asks for the library's internals, as Debian's libjpeg-dev ships them.
cp "$jpeg/jpegint.h" "$prefix/include/"
rm -rf "$apt_dir/work"/*
touch "$prefix/.done"
echo "Linux build dependencies ready in $out"
