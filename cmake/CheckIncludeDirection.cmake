# Run with cmake -P at every build: LUMO's folders depend on each other one way only. Each
# folder of src/ is listed below with the folders it may include; a file that includes any other
# folder of the table (a peer, or one above it) stops the build with its name and the line. A
# source outside the table's folders stops it too, so that no new folder escapes the rule.
#   -DSOURCE_DIR=<src>

cmake_minimum_required(VERSION 3.22)

# One row per folder: the folder, then what it may include.
set(lumo_layers
    "common:"
    "settings:common"
    "dsp:common"
    "server:common"
    "midi:common settings dsp"
    "editor:common settings dsp server midi"
    "plugin:common settings dsp server midi editor")

# What is compiled in as data, not code.
set(lumo_data_folders resources)

set(lumo_layer_names "")
foreach(row IN LISTS lumo_layers)
    string(REGEX REPLACE ":.*" "" name "${row}")
    list(APPEND lumo_layer_names "${name}")
endforeach()

foreach(row IN LISTS lumo_layers)
    string(REGEX REPLACE ":.*" "" layer "${row}")
    string(REGEX REPLACE "^[^:]*:" "" allowed "${row}")
    separate_arguments(allowed)

    set(forbidden ${lumo_layer_names})
    list(REMOVE_ITEM forbidden "${layer}" ${allowed})
    if(NOT forbidden)
        continue()
    endif()
    list(JOIN forbidden "|" forbidden_pattern)

    file(GLOB_RECURSE sources "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
    foreach(source IN LISTS sources)
        file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
        foreach(line IN LISTS includes)
            if(line MATCHES "[\"</](${forbidden_pattern})/")
                message(FATAL_ERROR "${source}: '${line}': ${layer}/ may not depend on ${CMAKE_MATCH_1}/ "
                                    "(${layer}/ may include: ${allowed}; see cmake/CheckIncludeDirection.cmake)")
            endif()
        endforeach()
    endforeach()
endforeach()

# Every source belongs to a folder of the table.
file(GLOB_RECURSE all_sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
foreach(source IN LISTS all_sources)
    string(REGEX MATCH "^[^/]+/" folder "${source}")
    string(REGEX REPLACE "/$" "" folder "${folder}")
    if(NOT folder OR NOT (folder IN_LIST lumo_layer_names OR folder IN_LIST lumo_data_folders))
        message(FATAL_ERROR "${SOURCE_DIR}/${source}: outside every folder of the include table "
                            "(add its folder to cmake/CheckIncludeDirection.cmake with what it may include)")
    endif()
endforeach()
