#!/usr/bin/env bash
# Cross-builds the Windows x86-64 VST3 and the Windows test host into build-win/ with
# mingw-w64 (scripts/setup.sh installs it and prepares deps/windows).
# The bundle: build-win/src/LUMO_artefacts/Release/VST3/LUMO.vst3/Contents/x86_64-win/LUMO.vst3
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/compiler-cache.sh"
build="${LUMO_WINDOWS_BUILD_DIR:-$root/build-win}"

if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DLUMO_JUCE_DIR="$root/deps/windows/juce"
fi
cmake --build "$build" --parallel "$(nproc)"
