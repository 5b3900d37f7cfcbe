# How our own folders become targets.

add_library(quelto_warnings INTERFACE)
target_compile_options(quelto_warnings INTERFACE -Wall -Wextra -Werror)

# quelto_add_library(<name> [HOT] [LINKS <library>...] [EXCLUDE <regex>])
# Makes the static library quelto_<name> of every source below the current folder.
# HOT marks code that runs for every sample and is worth vectorising.
function(quelto_add_library name)
    cmake_parse_arguments(arg "HOT" "EXCLUDE" "LINKS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} *.cpp)
    if(arg_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX ${arg_EXCLUDE})
    endif()
    add_library(quelto_${name} STATIC ${sources})
    target_include_directories(quelto_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(quelto_${name} PUBLIC ${arg_LINKS} PRIVATE quelto_warnings)
    if(arg_HOT AND NOT QUELTO_SANITIZE)
        target_compile_options(quelto_${name} PRIVATE -O3 -fno-math-errno -fno-trapping-math)
    endif()
endfunction()

# The tests that race threads of their own against the instrument's, as test name patterns: the threads,
# races, concurrent and real-time checks, the server, the broadcast and disk threads, and the command fuzz
# runs. They carry the label "threads", which the ThreadSanitizer run picks.
set(QUELTO_THREADED_TESTS "*Thread*:*Race*:*Concurren*:*Realtime*:*Server*:*Broadcast*:*Disk*:CommandFuzz.*")

# quelto_add_tests(<name> [SERIAL] [LINKS <library>...])
# Makes the program <name>_tests of every source below the current folder. CTest runs each of its
# tests in a process of its own, as "<name>.<Suite>.<Test>", with a scratch home and a loopback-only
# network of its own, so that tests may bind the instrument's ports side by side. SERIAL runs each test with
# no other test beside it, for tests whose own threads and deadlines suffer on a crowded machine. Each test
# is labelled <name>, and the threaded ones (see above) "threads" too.
function(quelto_add_tests name)
    cmake_parse_arguments(arg "SERIAL" "" "LINKS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS *.cpp)
    add_executable(${name}_tests ${sources})
    target_link_libraries(${name}_tests PRIVATE ${arg_LINKS} quelto_test_main quelto_warnings)
    set_target_properties(${name}_tests PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/sandbox)
    gtest_discover_tests(${name}_tests TEST_PREFIX ${name}. DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         NO_PRETTY_VALUES TEST_FILTER -${QUELTO_THREADED_TESTS}
                         PROPERTIES LABELS ${name} RUN_SERIAL ${arg_SERIAL})
    gtest_discover_tests(${name}_tests TEST_PREFIX ${name}. DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         NO_PRETTY_VALUES TEST_FILTER ${QUELTO_THREADED_TESTS} TEST_LIST ${name}_threaded
                         PROPERTIES RUN_SERIAL ${arg_SERIAL})
    # A discovered test takes one label through the call above; the second is given once the threaded
    # tests are known, when CTest reads this folder's tests.
    set(labelling ${CMAKE_CURRENT_BINARY_DIR}/${name}_threaded_labels.cmake)
    file(WRITE ${labelling}
         "if(${name}_threaded)\n  set_tests_properties(\${${name}_threaded} PROPERTIES LABELS \"${name};threads\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labelling})
endfunction()
