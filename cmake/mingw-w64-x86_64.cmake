# Cross-builds LUMO for Windows x86-64 on Debian with mingw-w64 (g++-mingw-w64-x86-64-posix).
# scripts/build-windows.sh passes it, with the patched JUCE copy and the libraries that
# scripts/fetch-windows-deps.sh prepares in deps/windows.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LUMO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LUMO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUMO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${LUMO_MINGW_TRIPLET}-windres)

get_filename_component(LUMO_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../deps/windows" ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH /usr/${LUMO_MINGW_TRIPLET} "${LUMO_WINDOWS_DEPS}/prefix")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The plug-in and the host must need nothing but Windows' own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Release binaries ship without symbols (the static C++ runtime brings its own otherwise).
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_MODULE_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# Windows executables built here (JUCE's helper that writes moduleinfo.json) run under Wine, in
# a Wine prefix of the build's own (the user's ~/.wine stays untouched), without Wine's console
# chatter and without its offers to install Mono and Gecko.
find_program(LUMO_WINE wine)
if(LUMO_WINE)
    set(LUMO_WINE_ENVIRONMENT
        "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=")
    set(CMAKE_CROSSCOMPILING_EMULATOR env ${LUMO_WINE_ENVIRONMENT} "${LUMO_WINE}")
endif()
