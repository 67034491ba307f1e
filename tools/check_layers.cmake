# Fails when a source includes a folder of a higher layer, or when a folder's code is in another
# layer's namespace: run with -DROOT=<source dir>. The order is the build's own, lowest first;
# browser and history stand side by side. Each folder's namespace is its own name.
#
# The includes alone cannot see a lower layer declaring what a higher one defines, since the
# definition includes the declaration, not the other way round. So a folder opens only its own
# namespace (or one nested in it, as base::ascii; anonymous ones and std for specialisations are
# fine), and defines no name qualified with another layer's namespace (void base::F() { in
# window/): a declaration in base/ is then in base::, and only base/ can define it.
set(layers base text tracking platform "browser history" checking window scheduled app)

set(rank 0)
foreach(group IN LISTS layers)
    separate_arguments(folders UNIX_COMMAND "${group}")
    foreach(folder IN LISTS folders)
        set(rank_${folder} ${rank})
    endforeach()
    math(EXPR rank "${rank} + 1")
endforeach()

set(faults "")
set(strays "")
set(all_layers "")
foreach(group IN LISTS layers)
    separate_arguments(folders UNIX_COMMAND "${group}")
    list(APPEND all_layers ${folders})
endforeach()
list(JOIN all_layers "|" any_layer)
foreach(group IN LISTS layers)
    separate_arguments(folders UNIX_COMMAND "${group}")
    foreach(folder IN LISTS folders)
        file(GLOB_RECURSE sources "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
        foreach(source IN LISTS sources)
            file(STRINGS "${source}" includes REGEX "^#include \"[a-z]+/")
            foreach(line IN LISTS includes)
                string(REGEX REPLACE "^#include \"([a-z]+)/.*" "\\1" target "${line}")
                if(NOT DEFINED rank_${target})
                    continue()
                endif()
                if(rank_${target} GREATER rank_${folder}
                   OR (rank_${target} EQUAL rank_${folder} AND NOT target STREQUAL folder))
                    file(RELATIVE_PATH shown "${ROOT}" "${source}")
                    list(APPEND faults "${shown}: ${line}")
                endif()
            endforeach()
            file(RELATIVE_PATH shown "${ROOT}" "${source}")
            file(STRINGS "${source}" opened REGEX "^[ \t]*(inline[ \t]+)?namespace[ \t]+[A-Za-z_]")
            foreach(line IN LISTS opened)
                if(line MATCHES "^[ \t]*(inline[ \t]+)?namespace[ \t]+([A-Za-z_][A-Za-z0-9_:]*)[ \t]*({|$)")
                    set(name "${CMAKE_MATCH_2}")
                    if(NOT name STREQUAL folder AND NOT name MATCHES "^${folder}::"
                       AND NOT name STREQUAL "std")
                        list(APPEND strays "${shown}: ${line}")
                    endif()
                endif()
            endforeach()
            # A definition starts its line; what it names is followed by (, { or =, where a type
            # would be followed by the name it declares, and a base class comes after a " : ".
            file(STRINGS "${source}" qualified REGEX "^[A-Za-z_].*(${any_layer})::")
            foreach(line IN LISTS qualified)
                if(line MATCHES "^([A-Za-z_][^/(=]*[ *&])?(${any_layer})::[A-Za-z0-9_:~]*[A-Za-z0-9_] *[({=]"
                   AND NOT CMAKE_MATCH_2 STREQUAL folder
                   AND NOT line MATCHES "^(class|struct|union)[ \t]+[A-Za-z0-9_]+[ \t]*(final[ \t]*)?:[^:]")
                    list(APPEND strays "${shown}: ${line}")
                endif()
            endforeach()
        endforeach()
    endforeach()
endforeach()

set(report "")
if(faults)
    list(JOIN faults "\n  " text)
    string(APPEND report "Includes that run up a layer:\n  ${text}\n")
endif()
if(strays)
    list(JOIN strays "\n  " text)
    string(APPEND report "Names in another layer's namespace:\n  ${text}\n")
endif()
if(report)
    message(FATAL_ERROR "${report}")
endif()
