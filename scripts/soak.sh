#!/usr/bin/env bash
# Plays the built plug-in in real time for the given seconds (default 1800) while hostile
# clients, re-preparations and state loads hit it, in a network namespace of its own, then
# prints what it saw. Fails when the server stopped answering or the reader saw frames out of
# order. Further options go to `lumo-host soak` (--without-hostile-clients measures what the
# machine alone does to the reader's waits). Run scripts/build.sh first.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/paths.sh"
seconds="${1:-1800}"
shift || true

XDG_CONFIG_HOME="$(mktemp -d)"
export XDG_CONFIG_HOME
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT

"$root/tests/support/run-isolated.sh" "$build/tools/host/lumo-host" soak "$bundle" --seconds "$seconds" "$@"
