# quorvel_add_tests(<name> <library>): one GoogleTest executable from every
# tests/*.cpp of the calling directory, linked against the layer under test.
function(quorvel_add_tests name library)
    if(NOT QUORVEL_BUILD_TESTS)
        return()
    endif()
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(NOT test_sources)
        return()
    endif()
    add_executable(${name} ${test_sources})
    target_link_libraries(${name} PRIVATE ${library} GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${name} PRIVATE
        QUORVEL_SOURCE_ROOT="${QUORVEL_SOURCE_ROOT}"
        QUORVEL_BINARY_ROOT="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
