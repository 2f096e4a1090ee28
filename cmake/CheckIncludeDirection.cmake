# Run with cmake -P at every build: LUMO's folders depend on each other one way only. Each
# folder of src/ is listed below with the folders it may include; a file that includes a file of
# any other folder of the table (a peer, or one above it) stops the build with its name and the
# line. A folder is one directory: editor/'s sub-folders are rows of their own, and editor's row
# holds only the files directly in editor/. A source outside the table's folders stops the build
# too, so that no new folder escapes the rule.
#   -DSOURCE_DIR=<src>

cmake_minimum_required(VERSION 3.22)

# One row per folder: the folder, then what it may include.
set(lumo_layers
    "common:"
    "settings:common"
    "dsp:common"
    "server:common"
    "midi:common settings dsp"
    "editor/shared:common settings dsp server midi"
    "editor/mainview:common settings dsp server midi editor/shared"
    "editor/pages:common settings dsp server midi editor/shared"
    "editor:common settings dsp server midi editor/shared editor/mainview editor/pages"
    "plugin:common settings dsp server midi editor/shared editor/mainview editor/pages editor")

# What is compiled in as data, not code.
set(lumo_data_folders resources)

set(lumo_layer_names "")
foreach(row IN LISTS lumo_layers)
    string(REGEX REPLACE ":.*" "" name "${row}")
    string(REGEX REPLACE "^[^:]*:" "" allowed "${row}")
    separate_arguments(allowed)
    list(APPEND lumo_layer_names "${name}")
    set("lumo_allowed_${name}" ${allowed})
endforeach()

# The folder of the table that holds the file an include line names, found as the compiler finds
# it (a quoted name beside the including file first, then from src/); empty for any other file
# (the framework's, a generated header, data).
function(lumo_included_folder line including_folder result)
    set(${result} "" PARENT_SCOPE)
    if(NOT line MATCHES "include[ \t]*([\"<])([^\">]+)[\">]")
        return()
    endif()
    set(candidates "${SOURCE_DIR}/${CMAKE_MATCH_2}")
    if(CMAKE_MATCH_1 STREQUAL "\"")
        list(PREPEND candidates "${SOURCE_DIR}/${including_folder}/${CMAKE_MATCH_2}")
    endif()
    foreach(candidate IN LISTS candidates)
        cmake_path(NORMAL_PATH candidate)
        if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
            file(RELATIVE_PATH included "${SOURCE_DIR}" "${candidate}")
            get_filename_component(folder "${included}" DIRECTORY)
            if(folder IN_LIST lumo_layer_names)
                set(${result} "${folder}" PARENT_SCOPE)
            endif()
            return()
        endif()
    endforeach()
endfunction()

file(GLOB_RECURSE all_sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
foreach(source IN LISTS all_sources)
    get_filename_component(layer "${source}" DIRECTORY)
    string(REGEX REPLACE "/.*" "" top "${source}")
    if(top IN_LIST lumo_data_folders)
        continue()
    endif()

    # Every source belongs to a folder of the table.
    if(NOT layer OR NOT layer IN_LIST lumo_layer_names)
        message(FATAL_ERROR "${SOURCE_DIR}/${source}: outside every folder of the include table "
                            "(add its folder to cmake/CheckIncludeDirection.cmake with what it may include)")
    endif()

    set(allowed ${lumo_allowed_${layer}})
    file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
        lumo_included_folder("${line}" "${layer}" included)
        if(included AND NOT included STREQUAL layer AND NOT included IN_LIST allowed)
            message(FATAL_ERROR "${SOURCE_DIR}/${source}: '${line}': ${layer}/ may not depend on ${included}/ "
                                "(${layer}/ may include: ${allowed}; see cmake/CheckIncludeDirection.cmake)")
        endif()
    endforeach()
endforeach()
