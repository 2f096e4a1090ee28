#!/usr/bin/env bash
# The one command that sets up, builds and runs LUMO's main job: the plug-in, loaded in the
# headless test host, plays a programme in real time and serves it to OBS until Ctrl-C.
# Options go to `lumo-host play`: --programme FILE.wav, --mic FILE.wav, --talk, --rate R, --block N.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/paths.sh"

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

echo "LUMO built: $bundle"
exec "$build/tools/host/lumo-host" play "$bundle" "$@"
