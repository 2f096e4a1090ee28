# What JUCE 8 needs to build with mingw-w64 (GCC) rather than MSVC, on top of the patched JUCE
# copy: newer Windows SDK headers, the system libraries MSVC would take from
# `#pragma comment (lib, ...)` (GCC ignores those), and a static C++ runtime. A library of its
# own, linked after JUCE's recommended flags so that its warning options come last and hold.

add_library(lumo_mingw_config INTERFACE)

if(NOT LUMO_WINDOWS_DEPS)
    set(LUMO_WINDOWS_DEPS "${PROJECT_SOURCE_DIR}/deps/windows")
endif()

# Debian 13's mingw-w64 12 headers (scripts/fetch-windows-deps.sh): Debian 12's mingw-w64 10
# lacks Direct2D 1.2/1.3 and the UI Automation provider interfaces.
target_include_directories(lumo_mingw_config SYSTEM BEFORE INTERFACE "${LUMO_WINDOWS_DEPS}/mingw-headers/include")

# Headers JUCE includes under their Windows SDK spelling (Linux file names are case-sensitive).
target_include_directories(lumo_mingw_config SYSTEM INTERFACE "${CMAKE_CURRENT_LIST_DIR}/shims")

target_compile_definitions(lumo_mingw_config INTERFACE
    NTDDI_VERSION=0x0A00000B
    _WIN32_WINNT=0x0A00
    WINVER=0x0A00
    # mingw-w64 lacks parts of the Windows Media SDK; LUMO reads WAV and AIFF only.
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0)

# Large translation units (JUCE's modules) overflow the default COFF section count. JUCE's own
# warning suppressions are off under MinGW (the patch): its headers' deprecated-API notes and
# the float comparison inside juce::exactlyEqual would warn in every file that includes them.
target_compile_options(lumo_mingw_config INTERFACE -Wa,-mbig-obj -Wno-deprecated-declarations -Wno-float-equal)

target_link_libraries(lumo_mingw_config INTERFACE
    -static-libgcc -static-libstdc++
    kernel32 user32 gdi32 winmm ws2_32 wininet version shlwapi ole32 oleaut32 uuid imm32
    comdlg32 shell32 advapi32 dbghelp d2d1 dwrite d3d11 dxgi dwmapi crypt32 setupapi
    rpcrt4 comctl32 usp10 opengl32 winspool iphlpapi dcomp sapi)

# With its warning suppressions off, JUCE's own sources would bury LUMO's warnings under
# thousands of their own: compile JUCE's module files (and its VST3 helper) without warnings.
# LUMO's sources keep JUCE's recommended warning flags.
function(lumo_quiet_juce_sources)
    file(GLOB juce_sources
        "${LUMO_JUCE_DIR}/modules/juce_*/juce_*.cpp"
        "${LUMO_JUCE_DIR}/modules/juce_*/juce_*.c"
        "${LUMO_JUCE_DIR}/modules/juce_audio_plugin_client/VST3/*.cpp")
    set_source_files_properties(${juce_sources} TARGET_DIRECTORY ${ARGN} PROPERTIES COMPILE_OPTIONS -w)
endfunction()
