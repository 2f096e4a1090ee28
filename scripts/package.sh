#!/usr/bin/env bash
# Builds LUMO's two packages into dist/ (git-ignored), after setting up and building what they
# are made of:
#   dist/LUMO-<version>-windows-x64-setup.exe  the Windows installer (NSIS, made by the Windows
#                                              cross-build: packaging/windows/)
#   dist/LUMO-<version>-linux-x64.tar.gz       the Linux bundle, the licences and an install note
# The version is the one in the top CMakeLists.txt. The tarball is checked before it is kept:
# its files are there, the bundle it holds needs only libraries that every current distribution
# has (packaging/linux/check-libraries.py) and the Linux test host loads it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/paths.sh"
windows_build="${LUMO_WINDOWS_BUILD_DIR:-$root/build-win}"
dist="$root/dist"
version="$(sed -n 's/^project(LUMO VERSION \([0-9][0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")"
[[ -n "$version" ]] || { echo "package.sh: no version in CMakeLists.txt's project()" >&2; exit 1; }

"$root/scripts/setup.sh"
"$root/scripts/build.sh" --target LUMO_VST3 lumo-host
"$root/scripts/build-windows.sh"
mkdir -p "$dist"

installer="$windows_build/packaging/windows/LUMO-$version-windows-x64-setup.exe"
[[ -f "$installer" ]] || { echo "package.sh: the Windows build made no $installer" >&2; exit 1; }
cp "$installer" "$dist/"

# The tarball is made alike from alike inputs: sorted names, no owners, the last commit's time.
name="LUMO-$version-linux-x64"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
cp -a "$bundle" "$stage/$name/"
cp "$root/LICENSE" "$root/THIRD-PARTY-NOTICES.txt" "$stage/$name/"
sed "s/@VERSION@/$version/g" "$root/packaging/linux/INSTALL.txt" > "$stage/$name/INSTALL.txt"
# The note is read in a terminal: it wraps at 96 columns like the README.
long="$(awk 'length($0) > 96 { print "  line " FNR ": " length($0) " characters" }' "$stage/$name/INSTALL.txt")"
[[ -z "$long" ]] || { printf 'package.sh: INSTALL.txt runs past 96 columns:\n%s\n' "$long" >&2; exit 1; }
stamp="$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" -C "$stage" -cf - "$name" |
    gzip -9n > "$stage/$name.tar.gz"

mkdir "$stage/check"
tar -xzf "$stage/$name.tar.gz" -C "$stage/check"
for file in INSTALL.txt LICENSE THIRD-PARTY-NOTICES.txt LUMO.vst3/Contents/x86_64-linux/LUMO.so \
    LUMO.vst3/Contents/Resources/LICENSE LUMO.vst3/Contents/Resources/OFL-Jost.txt; do
    [[ -f "$stage/check/$name/$file" ]] || { echo "package.sh: $file is missing from $name.tar.gz" >&2; exit 1; }
done
"$root/packaging/linux/check-libraries.py" "$stage/check/$name/LUMO.vst3/Contents/x86_64-linux/LUMO.so" ||
    { echo "package.sh: the tarball's bundle would not load on every distribution" >&2; exit 1; }
loaded="$("$build/tools/host/lumo-host" info "$stage/check/$name/LUMO.vst3" | python3 -c 'import json, sys; print(json.load(sys.stdin)["version"])')"
[[ "$loaded" == "$version" ]] || { echo "package.sh: the tarball's bundle says version '$loaded', not $version" >&2; exit 1; }
mv "$stage/$name.tar.gz" "$dist/"

ls -l "$dist/LUMO-$version-windows-x64-setup.exe" "$dist/$name.tar.gz"
