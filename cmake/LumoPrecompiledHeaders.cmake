# Parsing JUCE's headers is most of what compiling one of LUMO's own sources costs: each target of
# LUMO's own code (the plug-in's, the tests', the test host's) parses them once, into a precompiled
# header, and every source of the target starts from it. JUCE's module sources, compiled into the
# same targets, set the library up themselves and are left out.
option(LUMO_PRECOMPILE_HEADERS "Precompile JUCE's headers for LUMO's own sources" ON)

file(GLOB lumo_juce_module_sources "${LUMO_JUCE_DIR}/modules/*/*.cpp" "${LUMO_JUCE_DIR}/modules/*/*.c" "${LUMO_JUCE_DIR}/modules/*/*.mm")

# lumo_precompile_headers(TARGET [HEADER...]): JUCE's and these headers, for TARGET's sources in
# the folder that calls it.
function(lumo_precompile_headers target)
    if(NOT LUMO_PRECOMPILE_HEADERS)
        return()
    endif()
    target_precompile_headers(${target} PRIVATE
        <juce_audio_processors/juce_audio_processors.h>
        <juce_gui_basics/juce_gui_basics.h>
        ${ARGN})
    set_source_files_properties(${lumo_juce_module_sources} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    # Clang writes the header's build time into it, which a compiler cache would take for a change.
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
endfunction()
