# Shared compile settings: one INTERFACE target for warnings and language level, one more for
# library code, one for sanitizers.
add_library(durv_options INTERFACE)
target_compile_features(durv_options INTERFACE cxx_std_17)
target_compile_options(durv_options INTERFACE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wmissing-declarations
    $<$<BOOL:${DURV_WERROR}>:-Werror>)
# clang checks the lock annotations (durv_thread_annotations.h); the beta set adds the lock
# order (DURV_ACQUIRED_AFTER). The tests reach into guarded fields without the locks, so a clang
# build of them turns the analysis off (DURV_THREAD_SAFETY_ANALYSIS).
target_compile_options(durv_options INTERFACE
    "$<$<AND:$<CXX_COMPILER_ID:Clang>,$<BOOL:${DURV_THREAD_SAFETY_ANALYSIS}>>:-Wthread-safety;-Wthread-safety-beta>")
# The lock checks of the test builds read the places of lock takes from the frame pointers.
if(DURV_LOCK_RANKS)
    target_compile_options(durv_options INTERFACE -fno-omit-frame-pointer)
endif()
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

# Library code also warns of implicit conversions that may change a value: integer widths are
# where a decoder or a record layout goes wrong. clang's -Wconversion also covers sign changes,
# which gcc's does not for C++: both compilers warn of the same.
add_library(durv_library_options INTERFACE)
target_compile_options(durv_library_options INTERFACE -Wconversion
    $<$<CXX_COMPILER_ID:Clang>:-Wno-sign-conversion>)
target_link_libraries(durv_library_options INTERFACE durv_options)

add_library(durv_sanitize INTERFACE)
if(DURV_SANITIZE STREQUAL "address")
    set(_durv_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(DURV_SANITIZE STREQUAL "thread")
    set(_durv_san -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT DURV_SANITIZE STREQUAL "")
    message(FATAL_ERROR "DURV_SANITIZE must be empty, 'address' or 'thread', not '${DURV_SANITIZE}'")
endif()
# The fuzz targets need every library instrumented for libFuzzer's coverage; only the targets
# themselves link its driver (-fsanitize=fuzzer, tests/fuzz).
if(DURV_BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT DURV_SANITIZE STREQUAL "address")
        message(FATAL_ERROR "DURV_BUILD_FUZZERS needs clang and DURV_SANITIZE=address "
            "(-DCMAKE_CXX_COMPILER=clang++ -DDURV_SANITIZE=address)")
    endif()
    list(APPEND _durv_san -fsanitize=fuzzer-no-link)
endif()
if(_durv_san)
    target_compile_options(durv_sanitize INTERFACE ${_durv_san})
    target_link_options(durv_sanitize INTERFACE ${_durv_san})
endif()
target_link_libraries(durv_options INTERFACE durv_sanitize)
