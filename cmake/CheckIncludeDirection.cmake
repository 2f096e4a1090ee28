# Run with cmake -P at every build: LUMO's folders depend on each other one way only,
# common <- server <- processor <- editor. A file that includes against that direction
# stops the build with its name and the line.
#   -DSOURCE_DIR=<src>

set(lumo_layers common server processor editor)

foreach(layer IN LISTS lumo_layers)
    # What this folder may not include: every folder after it.
    list(FIND lumo_layers "${layer}" position)
    math(EXPR next "${position} + 1")
    list(LENGTH lumo_layers count)
    if(next EQUAL count)
        continue()
    endif()
    list(SUBLIST lumo_layers ${next} -1 forbidden)
    list(JOIN forbidden "|" forbidden_pattern)

    file(GLOB_RECURSE sources "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
    foreach(source IN LISTS sources)
        file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
        foreach(line IN LISTS includes)
            if(line MATCHES "[\"</](${forbidden_pattern})/")
                message(FATAL_ERROR "${source}: '${line}': ${layer}/ may not depend on ${CMAKE_MATCH_1}/ "
                                    "(dependencies run common <- server <- processor <- editor)")
            endif()
        endforeach()
    endforeach()
endforeach()
