# quorvel_add_tests(<name> <library> [PROGRAM <filter>...] [CUPS <filter>...]
#                   [SMTP <filter>...] [POSTGRES <filter>...]): one GoogleTest
# executable from every tests/*.cpp of the calling directory, linked against
# the layer under test. Every test gets a ctest label: the ones matching a
# PROGRAM filter start the service program, CUPS ones a private print server,
# SMTP ones the SMTP test server, POSTGRES ones a private PostgreSQL; the rest
# are "unit" tests (ctest -L unit runs only those).
# Filters are GoogleTest patterns ("Suite.*", "Suite.Name").
function(quorvel_add_tests name library)
    if(NOT QUORVEL_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(PARSE_ARGV 2 ARG "" "" "PROGRAM;CUPS;SMTP;POSTGRES")
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(NOT test_sources)
        return()
    endif()
    add_executable(${name} ${test_sources})
    target_link_libraries(${name} PRIVATE ${library} GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${name} PRIVATE
        QUORVEL_SOURCE_ROOT="${QUORVEL_SOURCE_ROOT}"
        QUORVEL_BINARY_ROOT="${CMAKE_BINARY_DIR}")
    if(NOT library STREQUAL "quorvel_common")
        # Service tests: the shared test support, and the real program for
        # the tests that start it.
        target_link_libraries(${name} PRIVATE quorvel_test_support)
        add_dependencies(${name} QuorvelCore)
        target_compile_definitions(${name} PRIVATE QUORVEL_CORE_EXE="$<TARGET_FILE:QuorvelCore>")
    endif()
    set(labelled "")
    foreach(kind PROGRAM CUPS SMTP POSTGRES)
        if(ARG_${kind})
            string(TOLOWER ${kind} label)
            list(JOIN ARG_${kind} ":" filter)
            gtest_discover_tests(${name} TEST_FILTER "${filter}" DISCOVERY_TIMEOUT 60
                PROPERTIES TIMEOUT 300 LABELS ${label})
            list(APPEND labelled ${ARG_${kind}})
        endif()
    endforeach()
    if(labelled)
        list(JOIN labelled ":" filter)
        gtest_discover_tests(${name} TEST_FILTER "-${filter}" DISCOVERY_TIMEOUT 60
            PROPERTIES TIMEOUT 300 LABELS unit)
    else()
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS unit)
    endif()
endfunction()
