# Sourced by every script that compiles (build.sh, build-windows.sh, sanitize.sh, and the
# fetch-*-deps.sh that build libraries): each build goes through Debian's ccache. Paths under the
# checkout are hashed as relative ones and the build folder's own path not at all, so a second
# clone on the same machine (CI's, a second checkout) reuses the objects the first one made; JUCE,
# compiled for the plug-in, the test host, Windows and both sanitizers, is most of every build.
# A checkout's absolute paths must reach no compiler command but the few that need them (see
# tests/CMakeLists.txt). The launcher is read when a build folder is first configured.
if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="$root"
    export CCACHE_NOHASHDIR=true
    export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
    # The sources of LUMO's own targets start from a precompiled header: ccache takes them only
    # when told that the header's defines and timestamps decide nothing it would not see.
    export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
    export CMAKE_C_COMPILER_LAUNCHER=ccache
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
