#!/usr/bin/env bash
# What the open editor costs while the plug-in plays and a reader takes the stream: the CPU of
# the host's message thread (which paints the editor with JUCE's software renderer) and of the
# X server, as % of one core, measured from /proc over a window after a warm-up. Runs the built
# host under xvfb-run in a network namespace of its own.
#   benchmarks/editor-cpu.sh [seconds (default 20)] [--no-editor]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/paths.sh"
seconds="${1:-20}"
editor_option="--editor"
[[ "${2:-}" == "--no-editor" ]] && editor_option=""

exec "$root/tests/support/run-isolated.sh" bash -c '
    set -euo pipefail
    seconds="$1"; host="$2"; bundle="$3"; editor_option="$4"
    xvfb-run -a -s "-screen 0 1280x1024x24" "$host" play "$bundle" --seconds $((seconds + 10)) $editor_option > /dev/null &
    # A stream reader, as the OBS page is.
    python3 -c "
import socket, time
for _ in range(200):
    try:
        s = socket.create_connection((\"127.0.0.1\", 47100)); break
    except OSError: time.sleep(0.05)
s.sendall(b\"GET /obs-stream HTTP/1.1\r\nHost: 127.0.0.1:47100\r\n\r\n\")
while s.recv(65536): pass
" &
    sleep 5
    host_pid=$(pgrep -n -f "lumo-host play")
    x_pid=$(pgrep -n Xvfb)
    ticks() { awk "{ print \$14 + \$15 }" "$1"; }
    hz=$(getconf CLK_TCK)
    main0=$(ticks /proc/$host_pid/task/$host_pid/stat); all0=$(ticks /proc/$host_pid/stat); x0=$(ticks /proc/$x_pid/stat)
    sleep "$seconds"
    main1=$(ticks /proc/$host_pid/task/$host_pid/stat); all1=$(ticks /proc/$host_pid/stat); x1=$(ticks /proc/$x_pid/stat)
    percent() { awk -v a="$1" -v b="$2" -v hz="$hz" -v s="$seconds" "BEGIN { printf \"%.2f\", 100 * (b - a) / hz / s }"; }
    echo "message thread (paints the editor): $(percent $main0 $main1)% of one core"
    echo "whole host process:                 $(percent $all0 $all1)%"
    echo "X server (Xvfb):                    $(percent $x0 $x1)%"
    wait
' _ "$seconds" "$build/tools/host/lumo-host" "$bundle" "$editor_option"
