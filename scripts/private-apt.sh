# Sourced by the fetch scripts: apt-get with a configuration of its own in one folder (its
# sources list, lists and cache), so that packages from another Debian release can be fetched
# and unpacked without touching the system's apt setup. Nothing fetched this way is installed.

# private_apt_init FOLDER SOURCES-LINE...: writes the folder's sources list.
private_apt_init() {
    private_apt_dir="$1"
    shift
    mkdir -p "$private_apt_dir/lists/partial" "$private_apt_dir/cache/archives/partial" "$private_apt_dir/preferences.d"
    printf '%s\n' "$@" > "$private_apt_dir/sources.list"
}

# private_apt ARGS...: apt-get on the folder given to private_apt_init.
private_apt() {
    apt-get \
        -o "Dir::Etc::SourceList=$private_apt_dir/sources.list" \
        -o "Dir::Etc::SourceParts=$private_apt_dir/preferences.d" \
        -o "Dir::Etc::PreferencesParts=$private_apt_dir/preferences.d" \
        -o "Dir::State::Lists=$private_apt_dir/lists" \
        -o "Dir::Cache=$private_apt_dir/cache" \
        -o "APT::Sandbox::User=root" \
        "$@"
}

# fetch_source_package PACKAGE VERSION SUITE DEST: Debian's source package PACKAGE at VERSION,
# from SUITE (bookworm, trixie), unpacked into DEST with its patches applied by apt-get source.
# Does nothing when DEST already holds that version (its stamp .lumo-PACKAGE-version says so). Uses a private apt folder per suite under
# DEST's parent.
fetch_source_package() {
    local package="$1" version="$2" suite="$3" dest="$4"
    local stamp="$dest/.lumo-$package-version"
    [[ -f "$stamp" && "$(cat "$stamp")" == "$version" ]] && return 0

    private_apt_init "$(dirname "$dest")/apt-$suite" \
        "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite main"
    local work="$private_apt_dir/src"
    mkdir -p "$work"
    echo "Fetching $package $version source from Debian $suite (private apt configuration)..."
    private_apt -qq update
    rm -rf "$work"/*
    (cd "$work" && private_apt -qq source "$package=$version" >/dev/null)

    local unpacked
    unpacked="$(find "$work" -maxdepth 1 -mindepth 1 -type d -name "$package-*" | head -n 1)"
    [[ -n "$unpacked" ]] || { echo "apt-get source $package left no source tree" >&2; return 1; }
    rm -rf "$dest"
    mv "$unpacked" "$dest"
    rm -rf "$work"/*
    echo "$version" > "$stamp"
    echo "$package $version ready in $dest"
}
