#!/usr/bin/env bash
# Configures and builds LUMO (plug-in, test host, tests) into build/. Used by run.sh and test.sh.
# Arguments go to `cmake --build`, for example `--target LUMO_VST3` for the plug-in alone.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/compiler-cache.sh"
build="${LUMO_BUILD_DIR:-$root/build}"

if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --parallel "$(nproc)" "$@"
