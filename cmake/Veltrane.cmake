# Small helpers so that every folder declares its library and every test the same way.

# veltrane_library(NAME SOURCES a.cpp ... DEPS lib ...)
function(veltrane_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# veltrane_test(NAME SOURCES a_test.cpp ... DEPS lib ... [USES target ...])
# Each program or library named under USES is built before the test and reaches it through
# testsupport::BuiltPath("<TARGET>_PATH") (upper case), the path of the file of this build,
# so that the sanitizer build runs its own sanitized programs.
function(veltrane_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;USES" ${ARGN})
    set(table "")
    foreach(target ${ARG_USES})
        string(TOUPPER ${target} var)
        string(APPEND table "    {\"${var}_PATH\", \"$<TARGET_FILE:${target}>\"},\n")
    endforeach()
    set(generated ${CMAKE_CURRENT_BINARY_DIR}/${name}_built_paths.cpp)
    file(GENERATE OUTPUT ${generated} CONTENT
"#include \"support/BuiltPaths.h\"\n
const testsupport::BUILT_PATH testsupport::g_builtPaths[] = {\n${table}    {nullptr, nullptr},\n};\n")
    add_executable(${name} ${ARG_SOURCES} ${generated})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest_main GTest::gmock testsupport)
    if(ARG_USES)
        add_dependencies(${name} ${ARG_USES})
    endif()
    # A test passes only when GoogleTest says so: a program that ends early (a fatal report
    # ending the process by mistake) must not pass on its exit code 0. Each test carries its
    # program's name as label, so that a build of only some programs can run their tests.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS ${name} PASS_REGULAR_EXPRESSION "\\[  (PASSED  |SKIPPED )\\] 1 test")
endfunction()
