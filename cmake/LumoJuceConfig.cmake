# What every JUCE target of LUMO shares: the modules we do not want, and the image and
# compression libraries. Debian's JUCE drops its bundled zlib, libpng and libjpeg, so a
# target built against it links the system's; a stock JUCE checkout bundles its own.

add_library(lumo_juce_config INTERFACE)

target_compile_definitions(lumo_juce_config INTERFACE
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

if(EXISTS "${LUMO_JUCE_DIR}/debian/patches")
    find_package(ZLIB REQUIRED)
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
    target_link_libraries(lumo_juce_config INTERFACE ZLIB::ZLIB PNG::PNG JPEG::JPEG)
endif()

# The window's texts are written in the sources as UTF-8 (editor/Texts.h). GCC and Clang read and
# keep them so by default; Visual Studio needs telling, or it reads them in the machine's code page.
target_compile_options(lumo_juce_config INTERFACE $<$<CXX_COMPILER_ID:MSVC>:/utf-8>)

target_link_libraries(lumo_juce_config INTERFACE
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)

if(MINGW)
    include(cmake/windows/LumoMingwConfig.cmake)
    target_link_libraries(lumo_juce_config INTERFACE lumo_mingw_config)
endif()
