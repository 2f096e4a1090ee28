#!/usr/bin/env bash
# Installs everything LUMO needs to build and test on Debian 12, as root, idempotently:
# Debian's build packages, JUCE 8 from Debian 13's source package (scripts/fetch-juce.sh), the
# loudness meter from Debian 12's (scripts/fetch-ebur128.sh), the libjpeg the Linux bundle builds
# in (scripts/fetch-linux-deps.sh), and what the Windows cross-build needs on top of mingw-w64
# (scripts/fetch-windows-deps.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

packages=(
    # toolchain and test tools
    build-essential cmake ninja-build pkg-config dpkg-dev xz-utils ccache
    # tests: a network namespace of their own (unshare, ip); the OBS page under Node and Chromium
    util-linux iproute2 chromium
    # the editor: its fonts made with fonttools, its screenshots and GUI tests on a virtual display
    python3-fonttools python3-brotli xvfb xauth libxtst-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    # what JUCE's graphics and GUI modules compile against (system zlib/png: Debian's patches;
    # libjpeg-dev for JUCE's pkg-config lookup and the bundle check's fixture, the bundle's own
    # libjpeg is built in)
    libfreetype-dev libfontconfig1-dev libx11-dev libxcomposite-dev libxcursor-dev libxext-dev
    libxinerama-dev libxrandr-dev libxrender-dev libgl-dev zlib1g-dev libpng-dev libjpeg-dev
    # the Windows x86-64 bundle: cross-built with mingw-w64, smoke-tested under Wine
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev patch wine wine64
    # the Windows installer, made on Linux by NSIS's makensis
    nsis
)

# Node.js may come from elsewhere than Debian (its npm then conflicts with Debian's): only
# install Debian's when there is none.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done

if ((${#missing[@]})); then
    echo "Installing Debian packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

"$root/scripts/fetch-juce.sh"
"$root/scripts/fetch-ebur128.sh"
"$root/scripts/fetch-linux-deps.sh"
"$root/scripts/fetch-windows-deps.sh"

# npm packages, each folder's lock file pinning them: the editor's fonts (tools/fonts), and
# playwright-core (tests/web), which drives Debian's Chromium and never downloads a browser.
install_npm_folder() {
    local folder="$1" stamp="$1/node_modules/.lumo-installed-lock"
    if ! cmp -s "$folder/package-lock.json" "$stamp" 2>/dev/null; then
        (cd "$folder" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
        cp "$folder/package-lock.json" "$stamp"
    fi
}
install_npm_folder "$root/tools/fonts"
install_npm_folder "$root/tests/web"
