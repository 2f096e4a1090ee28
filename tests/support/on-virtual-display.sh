#!/bin/sh
# Runs a command on a virtual X display of its own: on-virtual-display.sh WIDTHxHEIGHT command...
# Tests start side by side, and `xvfb-run -a` guesses a free display number from lock files, so two
# may take one number, and one of them then runs with no display. Here each tries a number of its
# own (from its process number), and Xvfb, which takes a number's lock file atomically, says on
# -displayfd once it accepts clients; one that finds its number taken ends, and the next is tried.
# (Letting Xvfb choose the number itself is no cure: servers started together then compile their
# keyboard maps into one file.)
set -eu
screen="$1"
shift
dir=$(mktemp -d)
server=
trap 'if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi; rm -rf "$dir"' EXIT INT TERM
mkfifo "$dir/display"
try=0
while :; do
    candidate=$(( 1000 + ($$ * 7 + try * 131) % 30000 ))
    Xvfb ":$candidate" -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
    server=$!
    if read -r number <"$dir/display"; then
        break
    fi
    wait "$server" 2>/dev/null || true
    server=
    try=$((try + 1))
    if [ "$try" -ge 20 ]; then
        cat "$dir/log" >&2
        exit 1
    fi
done
DISPLAY=":$number" "$@"
