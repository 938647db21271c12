# durv_add_test(<name> LABEL <folder> SOURCES <files...> [LIBS <targets...>] [TIMEOUT <s>]
#               [SANITIZE address|thread...] [PREFIX <text>] [SKIP <patterns>])
# Builds one GoogleTest program and registers its tests with CTest under the folder's label,
# their names after PREFIX (for a second program built from the same tests), except those that
# the GoogleTest patterns of SKIP (separated by ':') name.
# Test suites named *InChild hold the cases a parent test runs in a child process with its own
# environment (tests/support/durv_child_process.h): they run there, so CTest leaves them out.
# In a sanitizer build (DURV_SANITIZE) only the tests that name that sanitizer in SANITIZE are
# built: scripts/test runs them again under AddressSanitizer+UBSan and ThreadSanitizer.
find_package(GTest REQUIRED)
include(GoogleTest)

function(durv_add_test name)
    cmake_parse_arguments(ARG "" "LABEL;TIMEOUT;PREFIX;SKIP" "SOURCES;LIBS;SANITIZE" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    if(DURV_SANITIZE AND NOT DURV_SANITIZE IN_LIST ARG_SANITIZE)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE durv_options durv_test_support ${ARG_LIBS}
        GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        TEST_PREFIX "${ARG_PREFIX}"
        TEST_FILTER "-*InChild.*:${ARG_SKIP}"
        PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
                   ENVIRONMENT "SILENT=1")
endfunction()
