#!/bin/sh
# Runs a test command in a network namespace of its own, with only a loopback interface.
# LUMO's ports are fixed (47100..47119), so tests that run in parallel, or a second CI run on
# the same machine, would otherwise take each other's ports.
if unshare --net --map-root-user true 2>/dev/null; then
    exec unshare --net --map-root-user sh -c 'ip link set lo up && exec "$@"' lumo-test "$@"
fi
echo "run-isolated: no network namespace available; running on the shared loopback" >&2
exec "$@"
