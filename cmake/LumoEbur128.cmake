# libebur128, the loudness meter (MIT licence): Debian 12's source package unpacked by
# scripts/fetch-ebur128.sh, or any checkout of it (-DLUMO_EBUR128_DIR=...). Its one C file is
# compiled into the plug-in on every platform, so no bundle needs the library on the user's
# machine.
set(LUMO_EBUR128_DIR "${PROJECT_SOURCE_DIR}/deps/libebur128" CACHE PATH "libebur128 source tree")
if(NOT EXISTS "${LUMO_EBUR128_DIR}/ebur128/ebur128.c")
    message(FATAL_ERROR "No libebur128 at ${LUMO_EBUR128_DIR}: run scripts/setup.sh, or set LUMO_EBUR128_DIR.")
endif()

add_library(lumo_ebur128 STATIC "${LUMO_EBUR128_DIR}/ebur128/ebur128.c")
target_include_directories(lumo_ebur128 SYSTEM PUBLIC "${LUMO_EBUR128_DIR}/ebur128")
# Its queue macros come from the BSD header it carries, where the C library has none.
target_include_directories(lumo_ebur128 PRIVATE "${LUMO_EBUR128_DIR}/ebur128/queue")
target_compile_definitions(lumo_ebur128 PRIVATE $<$<C_COMPILER_ID:MSVC>:_USE_MATH_DEFINES>)
set_target_properties(lumo_ebur128 PROPERTIES POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden)
if(NOT MSVC)
    target_link_libraries(lumo_ebur128 PRIVATE m)
endif()
