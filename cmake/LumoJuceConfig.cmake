# What every JUCE target of LUMO shares: the modules we do not want, and the image and
# compression libraries. Debian's JUCE drops its bundled zlib, libpng and libjpeg, so a
# target built against it links ones from outside (the system's, or built from Debian's
# sources); a stock JUCE checkout bundles its own.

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

if(EXISTS "${LUMO_JUCE_DIR}/debian/patches" AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # On Linux libjpeg is built in (scripts/fetch-linux-deps.sh): its soname differs between
    # distributions, so the bundle must not need the system's. zlib and libpng stay shared.
    find_package(ZLIB REQUIRED)
    find_package(PNG REQUIRED)
    set(lumo_linux_prefix "${PROJECT_SOURCE_DIR}/deps/linux/prefix")
    if(NOT EXISTS "${lumo_linux_prefix}/lib/libjpeg.a")
        message(FATAL_ERROR "No static libjpeg in ${lumo_linux_prefix}: run scripts/setup.sh.")
    endif()
    add_library(lumo_static_jpeg STATIC IMPORTED GLOBAL)
    set_target_properties(lumo_static_jpeg PROPERTIES
        IMPORTED_LOCATION "${lumo_linux_prefix}/lib/libjpeg.a"
        INTERFACE_INCLUDE_DIRECTORIES "${lumo_linux_prefix}/include")
    target_link_libraries(lumo_juce_config INTERFACE ZLIB::ZLIB PNG::PNG lumo_static_jpeg)
    # Debian's patch links every JUCE target against pkg-config's libjpeg as well: swap it for
    # the built-in one, whose headers then come first.
    if(NOT TARGET pkgconfig_JUCE_IMG_LINUX_DEPS)
        message(FATAL_ERROR "Debian's JUCE no longer makes pkgconfig_JUCE_IMG_LINUX_DEPS: see how it links libjpeg now.")
    endif()
    get_target_property(lumo_image_libraries pkgconfig_JUCE_IMG_LINUX_DEPS INTERFACE_LINK_LIBRARIES)
    list(FILTER lumo_image_libraries EXCLUDE REGEX "libjpeg")
    set_target_properties(pkgconfig_JUCE_IMG_LINUX_DEPS PROPERTIES
        INTERFACE_LINK_LIBRARIES "${lumo_image_libraries};lumo_static_jpeg")
    # Its symbols stay inside whatever links it: a DAW that has loaded the system's libjpeg
    # (another version, another ABI) neither takes LUMO's nor lends LUMO its own.
    target_link_options(lumo_juce_config INTERFACE "LINKER:--exclude-libs,libjpeg.a")
elseif(EXISTS "${LUMO_JUCE_DIR}/debian/patches")
    find_package(ZLIB REQUIRED)
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
    target_link_libraries(lumo_juce_config INTERFACE ZLIB::ZLIB PNG::PNG JPEG::JPEG)
endif()

# The window's texts are written in the sources as UTF-8 (editor/shared/Texts.h). GCC and Clang
# read and keep them so by default; Visual Studio needs telling, or it reads them in the machine's
# code page.
target_compile_options(lumo_juce_config INTERFACE $<$<CXX_COMPILER_ID:MSVC>:/utf-8>)

target_link_libraries(lumo_juce_config INTERFACE
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)

if(MINGW)
    include(cmake/windows/LumoMingwConfig.cmake)
    target_link_libraries(lumo_juce_config INTERFACE lumo_mingw_config)
endif()
