# Small helpers so that every folder declares its library and every test the same way.

# veltrane_library(NAME SOURCES a.cpp ... DEPS lib ...)
function(veltrane_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# veltrane_test(NAME SOURCES a_test.cpp ... DEPS lib ... [PROGRAMS target ...])
# Each program named under PROGRAMS reaches the test as the environment variable
# <TARGET>_PROGRAM (upper case) holding the path of the binary of this build.
function(veltrane_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PROGRAMS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest_main GTest::gmock testsupport)
    set(env "")
    foreach(program ${ARG_PROGRAMS})
        string(TOUPPER ${program} var)
        list(APPEND env "${var}_PROGRAM=$<TARGET_FILE:${program}>")
        add_dependencies(${name} ${program})
    endforeach()
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "${env}"
                   ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:")
endfunction()
