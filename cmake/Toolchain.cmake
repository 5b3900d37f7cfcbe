# Settings that hold for everything built here, the dependencies included.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# A plug-in shares its process with other plug-ins, which may hold other versions of the same libraries.
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

find_program(MOLD mold)
if(MOLD)
    add_link_options(-fuse-ld=mold)
endif()

# Only the signal-processing folders gain from -O3; they ask for it themselves.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")

set(QUELTO_SANITIZE "" CACHE STRING "Sanitizers to build with, as given to -fsanitize=")
if(QUELTO_SANITIZE)
    add_compile_options(-O1 -g1 -fno-omit-frame-pointer -fsanitize=${QUELTO_SANITIZE} -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${QUELTO_SANITIZE})
endif()
