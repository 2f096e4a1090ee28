#!/usr/bin/env bash
# What the open editor costs while the plug-in plays and a reader takes the stream: the CPU of
# the host's message thread (which paints the editor with JUCE's software renderer) and of the
# X server, as % of one core, measured from /proc over a window after a warm-up, for each page
# of the window in turn (the main view, the settings, the settings with the port picker, the
# about card, the how-to) and without a window. Runs the built host under xvfb-run in a network
# namespace of its own.
#   benchmarks/editor-cpu.sh [seconds per page (default 20)] [page...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/paths.sh"
seconds="${1:-20}"
shift || true

# Each page: the clicks that open it, in the window's own coordinates.
declare -A clicks=(
    [main]=""
    [settings]="--click 483,35"
    [picker]="--click 483,35 --click 405,299"
    [about]="--click 100,50"
    [howto]="--howto"
    [none]="-"
)
pages=("$@")
((${#pages[@]})) || pages=(main settings picker about howto none)

measure() {
    "$root/tests/support/run-isolated.sh" bash -c '
        set -euo pipefail
        seconds="$1"; host="$2"; bundle="$3"; shift 3
        xvfb-run -a -s "-screen 0 1280x1024x24" "$host" play "$bundle" --seconds $((seconds + 10)) "$@" > /dev/null &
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
        sleep 6
        host_pid=$(pgrep -n -f "lumo-host play")
        x_pid=$(pgrep -n Xvfb)
        ticks() { awk "{ print \$14 + \$15 }" "$1"; }
        hz=$(getconf CLK_TCK)
        main0=$(ticks /proc/$host_pid/task/$host_pid/stat); x0=$(ticks /proc/$x_pid/stat)
        sleep "$seconds"
        main1=$(ticks /proc/$host_pid/task/$host_pid/stat); x1=$(ticks /proc/$x_pid/stat)
        percent() { awk -v a="$1" -v b="$2" -v hz="$hz" -v s="$seconds" "BEGIN { printf \"%.2f\", 100 * (b - a) / hz / s }"; }
        echo "$(percent $main0 $main1) $(percent $x0 $x1)"
        wait
    ' _ "$seconds" "$build/tools/host/lumo-host" "$bundle" "$@"
}

printf "%-10s %22s %16s\n" "page" "message thread (%)" "X server (%)"
for page in "${pages[@]}"; do
    if [[ "${clicks[$page]}" == "-" ]]; then
        read -r main x < <(measure)
    else
        # shellcheck disable=SC2086
        read -r main x < <(measure --editor ${clicks[$page]})
    fi
    printf "%-10s %22s %16s\n" "$page" "$main" "$x"
done
