#!/usr/bin/env bash
# The one command that sets up, builds and runs LUMO in the headless test host.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LUMO_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

bundle="$build/src/LUMO_artefacts/Release/VST3/LUMO.vst3"
echo "LUMO built: $bundle"
echo "Loaded in the test host through the VST3 interface:"
"$build/tools/host/lumo-host" info "$bundle"
