#!/usr/bin/env bash
# Sets up and builds LUMO (as run.sh does), then opens the plug-in's real window through the
# VST3 interface on a virtual display and saves what it shows:
#   scripts/screenshot.sh FILE.png [--theme 0|1|2] [--lang fr|en] [--collapsed] [--howto] [--click X,Y]...
# For example `--click 483,35` opens the settings and `--click 100,50` the about card.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/paths.sh"

if [[ $# -lt 1 || "$1" == -* ]]; then
    echo "usage: scripts/screenshot.sh FILE.png [lumo-host editor options]" >&2
    exit 64
fi
file="$(realpath -m "$1")"
shift

"$root/scripts/setup.sh"
"$root/scripts/build.sh"
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tools/host/lumo-host" editor "$bundle" "$@" --screenshot "$file"
