#!/usr/bin/env bash
# What the Windows cross-build needs beyond Debian 12's mingw-w64, fetched without touching the
# system (a private apt configuration, as for JUCE) into the git-ignored deps/windows:
#   mingw-headers/  Debian 13's mingw-w64 12 headers, unpacked, never installed: mingw-w64 10
#                   lacks the Direct2D 1.2/1.3 and UI Automation provider headers JUCE 8 uses;
#   prefix/         libpng and libjpeg-turbo cross-built from Debian 12's sources (Debian's JUCE
#                   links the system's image libraries instead of bundling them);
#   juce/           a copy of deps/juce with cmake/windows/juce-mingw.patch applied.
# Idempotent: each step leaves a stamp and is skipped once done.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/deps/windows"
apt_dir="$out/apt"
host=x86_64-w64-mingw32
jobs="$(nproc)"
mkdir -p "$out"

source "$root/scripts/private-apt.sh"
source "$root/scripts/compiler-cache.sh"

update_private_apt() {
    [[ -f "$apt_dir/.updated" ]] && return
    private_apt_init "$apt_dir" \
        "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian trixie main" \
        "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main"
    mkdir -p "$apt_dir/work"
    private_apt -qq update
    touch "$apt_dir/.updated"
}

fetch_mingw_headers() {
    local dest="$out/mingw-headers"
    [[ -f "$dest/.done" ]] && return
    update_private_apt
    rm -rf "$dest" "$apt_dir/work"/* && mkdir -p "$dest"
    # The headers shared by every target live in mingw-w64-common; the target's package links them.
    (cd "$apt_dir/work" && private_apt -qq download mingw-w64-x86-64-dev mingw-w64-common)
    for deb in "$apt_dir/work"/*.deb; do dpkg-deb -x "$deb" "$apt_dir/work/unpacked"; done
    # The package links most headers into /usr/share/mingw-w64: copy what the links point to.
    (cd "$apt_dir/work/unpacked/usr/$host" && cp -rL include "$dest/include")
    rm -rf "$apt_dir/work"/*
    touch "$dest/.done"
}

fetch_source() { # package → prints the unpacked tree
    (cd "$apt_dir/work" && private_apt -qq source "$1" >/dev/null 2>&1)
    find "$apt_dir/work" -maxdepth 1 -mindepth 1 -type d | head -n 1
}

cross_build_image_libraries() {
    local prefix="$out/prefix"
    [[ -f "$prefix/.done" ]] && return
    update_private_apt
    rm -rf "$prefix" "$apt_dir/work"/* && mkdir -p "$prefix"
    local toolchain="$root/cmake/mingw-w64-x86_64.cmake"

    local png; png="$(fetch_source libpng1.6)"
    cmake -S "$png" -B "$png/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DZLIB_LIBRARY=/usr/$host/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$host/include >/dev/null
    cmake --build "$png/build" -j "$jobs" >/dev/null && cmake --install "$png/build" >/dev/null
    rm -rf "$apt_dir/work"/*

    local jpeg; jpeg="$(fetch_source libjpeg-turbo)"
    cmake -S "$jpeg" -B "$jpeg/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -Wno-dev >/dev/null
    cmake --build "$jpeg/build" -j "$jobs" >/dev/null && cmake --install "$jpeg/build" >/dev/null
    # JUCE's JPEG loader asks for the library's internals, as Debian's libjpeg-dev ships them.
    cp "$jpeg/jpegint.h" "$prefix/include/"
    rm -rf "$apt_dir/work"/*
    touch "$prefix/.done"
}

patch_juce_copy() {
    local dest="$out/juce" patch="$root/cmake/windows/juce-mingw.patch"
    local wanted; wanted="$(cat "$root/deps/juce/.lumo-juce-version") $(sha256sum "$patch" | cut -c1-16)"
    [[ -f "$dest/.lumo-patched" && "$(cat "$dest/.lumo-patched")" == "$wanted" ]] && return
    rm -rf "$dest"
    cp -a "$root/deps/juce" "$dest"
    patch -d "$dest" -p1 --quiet --forward < "$patch"
    echo "$wanted" > "$dest/.lumo-patched"
}

fetch_mingw_headers
cross_build_image_libraries
patch_juce_copy
echo "Windows build dependencies ready in $out"
