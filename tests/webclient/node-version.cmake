cmake_minimum_required(VERSION 3.25)
# The build stops with a plain message on a Node.js older than package.json names, and goes on with one
# that is new enough. Run with -P and -DWORK=<a scratch folder>; with NODE set it runs the check once against
# that program.
if(DEFINED NODE)
    include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/NodeVersion.cmake)
    quelto_require_node(${NODE} ${MANIFEST})
    return()
endif()

if(NOT WORK)
    message(FATAL_ERROR "give a scratch folder: -DWORK=<folder>")
endif()
set(work ${WORK})
file(REMOVE_RECURSE ${work})
file(WRITE ${work}/package.json [[{ "engines": { "node": ">=18" } }]])
# version the program prints | whether the check passes
set(cases "v18.20.4|yes" "v20.20.2|yes" "v24.0.0|yes" "v18.0.0|yes" "v16.20.2|no" "v17.9.1|no" "|no"
          "garbage|no")
set(failures 0)
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 printed)
    list(GET fields 1 passes)
    file(WRITE ${work}/node "#!/bin/sh\necho '${printed}'\n")
    file(CHMOD ${work}/node PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    execute_process(COMMAND ${CMAKE_COMMAND} -DNODE=${work}/node -DMANIFEST=${work}/package.json
                            -P ${CMAKE_CURRENT_LIST_FILE}
                    RESULT_VARIABLE result ERROR_VARIABLE said)
    string(REGEX REPLACE "[ \n]+" " " said "${said}")
    if(passes AND NOT result EQUAL 0)
        message("'${printed}': stopped, but it is new enough: ${said}")
        math(EXPR failures "${failures} + 1")
    elseif(NOT passes AND (result EQUAL 0 OR NOT said MATCHES "needs Node.js 18 or newer"))
        message("'${printed}': wanted the message that Node.js 18 is needed, got: ${said}")
        math(EXPR failures "${failures} + 1")
    endif()
endforeach()
if(failures GREATER 0)
    message(FATAL_ERROR "${failures} of the cases went wrong")
endif()
