# quelto_require_node(<node> <package.json>)
# Stops the configuration when <node> is older than the "engines" entry of <package.json>, which reads
# ">=VERSION". The client's tools would otherwise fail half-way with messages of their own.
function(quelto_require_node node manifest_file)
    file(READ ${manifest_file} manifest)
    string(JSON needed GET "${manifest}" engines node)
    if(NOT needed MATCHES "^>=([0-9]+(\\.[0-9]+)*)$")
        message(FATAL_ERROR "${manifest_file}: engines.node must read >=VERSION, not '${needed}'")
    endif()
    set(minimum ${CMAKE_MATCH_1})
    execute_process(COMMAND ${node} --version OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
    string(REGEX REPLACE "^v" "" version "${version}")
    if(NOT version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$" OR version VERSION_LESS minimum)
        message(FATAL_ERROR "The browser client needs Node.js ${minimum} or newer, and ${node} is Node.js "
                            "'${version}'. Install a newer one (on Debian 12: apt-get install nodejs npm) and "
                            "configure again.")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${manifest_file})
endfunction()
