# The third-party code. The scripts unpack the source packages into QUELTO_DEPS_DIR.

if(DEFINED ENV{QUELTO_DEPS_DIR})
    set(default_deps_dir $ENV{QUELTO_DEPS_DIR})
else()
    set(default_deps_dir $ENV{HOME}/.cache/quelto)
endif()
set(QUELTO_DEPS_DIR ${default_deps_dir} CACHE PATH "Where the dependencies' sources are unpacked")

set(juce_dir ${QUELTO_DEPS_DIR}/juce-8.0.6)
set(civetweb_dir ${QUELTO_DEPS_DIR}/civetweb-1.16)
set(link_dir ${QUELTO_DEPS_DIR}/ableton-link-3.1.2)
foreach(folder ${juce_dir} ${civetweb_dir} ${link_dir})
    if(NOT IS_DIRECTORY ${folder})
        message(FATAL_ERROR "${folder} is missing. scripts/build fetches it.")
    endif()
endforeach()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(fftw REQUIRED IMPORTED_TARGET fftw3f)
# Debian strips the copies of these that JUCE bundles.
pkg_check_modules(codecs REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg libpng libjpeg zlib libcurl)

# --- JUCE --------------------------------------------------------------------------------------
# JUCE's modules add their sources to every target that links them. Moving those sources into one
# library compiles them once for the plug-in, the application and all the tests.

add_subdirectory(${juce_dir} juce EXCLUDE_FROM_ALL SYSTEM)

add_library(quelto_juce STATIC)
foreach(module core events data_structures cryptography osc graphics gui_basics gui_extra dsp
               audio_basics audio_devices audio_formats audio_processors audio_utils)
    get_target_property(module_sources juce_${module} INTERFACE_SOURCES)
    set_target_properties(juce_${module} PROPERTIES INTERFACE_SOURCES "")
    target_sources(quelto_juce PRIVATE ${module_sources})
    target_link_libraries(quelto_juce PUBLIC juce_${module})
endforeach()
target_compile_definitions(quelto_juce PUBLIC
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_WEB_BROWSER=1
    JUCE_USE_CURL=1
    JUCE_JACK=1
    JUCE_JACK_CLIENT_NAME="Quelto"
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_PLUGINHOST_VST3=1
    JUCE_MODAL_LOOPS_PERMITTED=1)
target_link_libraries(quelto_juce PUBLIC PkgConfig::codecs juce::pkgconfig_JUCE_BROWSER_LINUX_DEPS)
juce_link_with_embedded_linux_subprocess(quelto_juce)

# --- civetweb ----------------------------------------------------------------------------------

add_library(civetweb STATIC ${civetweb_dir}/src/civetweb.c ${civetweb_dir}/src/CivetServer.cpp)
target_include_directories(civetweb SYSTEM PUBLIC ${civetweb_dir}/include)
target_compile_definitions(civetweb PUBLIC USE_WEBSOCKET USE_IPV6 NO_SSL NO_CGI CIVETWEB_API= CIVETWEB_CXX_API=)
target_link_libraries(civetweb PUBLIC Threads::Threads ${CMAKE_DL_LIBS})

# --- Ableton Link ------------------------------------------------------------------------------

add_library(ableton_link INTERFACE)
target_include_directories(ableton_link SYSTEM INTERFACE ${link_dir}/include)
target_compile_definitions(ableton_link INTERFACE LINK_PLATFORM_LINUX=1)
target_link_libraries(ableton_link INTERFACE Threads::Threads atomic)
