#!/usr/bin/env bash
# The one command that sets up, builds and runs LUMO's main job: the plug-in, loaded in the
# headless test host, plays a programme in real time and serves it to OBS until Ctrl-C.
# Options go to `lumo-host play`: --programme FILE.wav, --mic FILE.wav, --talk, --rate R, --block N.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LUMO_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

bundle="$build/src/LUMO_artefacts/Release/VST3/LUMO.vst3"
echo "LUMO built: $bundle"
exec "$build/tools/host/lumo-host" play "$bundle" "$@"
