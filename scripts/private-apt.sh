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
