#!/usr/bin/env bash
# The one command that sets up, builds and passes all tests on a fresh Debian 12 machine:
# the test suite, the Windows bundle cross-built and both packages made (scripts/package.sh), the
# bundle and the installer tested under Wine, then the sanitizer builds and fuzzers
# (scripts/sanitize.sh), then a one-minute soak under hostile clients.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LUMO_BUILD_DIR:-$root/build}"

# Most tests wait on clocks, sockets, windows and browsers far more than they compute (at four
# side by side on two cores, a quarter of the cores is busy): two more than the cores run at once.
tests_at_once=$(( $(nproc) + 2 ))

"$root/scripts/setup.sh"
"$root/scripts/build.sh"
ctest --test-dir "$build" --output-on-failure --parallel "$tests_at_once" --timeout 600

echo "== The Windows bundle, cross-built with mingw-w64, and both packages; the bundle and installer run under Wine"
"$root/scripts/package.sh"
ctest --test-dir "${LUMO_WINDOWS_BUILD_DIR:-$root/build-win}" --output-on-failure --parallel "$tests_at_once" --timeout 600

"$root/scripts/sanitize.sh"

echo "== Soak, one minute (scripts/soak.sh runs it for longer)"
"$root/scripts/soak.sh" 60
