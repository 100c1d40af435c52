# GoogleTest from the distribution's sources, built with this build's compiler.
set(VARNHOLT_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest source tree")
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${VARNHOLT_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# One test executable runs all its cases in one process (each Wine start
# costs time): varnholt_test(name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s]
# [NEEDS_SERVER]). NEEDS_SERVER runs it inside the "test_server" fixture (the
# local download server, see tests/support/test_server.h).
function(varnholt_test name)
  cmake_parse_arguments(ARG "NEEDS_SERVER" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(VARNHOLT_WINDOWS)
    # Tests point the addresses at the local test server themselves.
    list(APPEND ARG_SOURCES $<TARGET_OBJECTS:varnholt_test_endpoints> $<TARGET_OBJECTS:varnholt_test_crash_points>
                            $<TARGET_OBJECTS:varnholt_high_addresses>)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
      VARNHOLT_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VARNHOLT_BINARY_DIR="${CMAKE_BINARY_DIR}")
  varnholt_target_defaults(${name})
  if(VARNHOLT_WINDOWS)
    # Large-address-aware like the launcher, so that a run at high addresses
    # (varnholt_test_at_high_addresses) can place memory above 2 GiB.
    target_link_options(${name} PRIVATE -mconsole -Wl,--large-address-aware)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
  if(ARG_NEEDS_SERVER)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED test_server)
  endif()
endfunction()

# Runs the tests of `name` a second time with every new allocation above
# 2 GiB (tests/support/high_addresses.cpp), as the large-address-aware
# launcher may get them: a test named name_high_addresses.
function(varnholt_test_at_high_addresses name)
  if(NOT VARNHOLT_WINDOWS)
    return()
  endif()
  add_test(NAME ${name}_high_addresses COMMAND ${name} --gtest_color=no)
  get_test_property(${name} TIMEOUT timeout)
  get_test_property(${name} FIXTURES_REQUIRED fixtures)
  set_tests_properties(${name}_high_addresses PROPERTIES TIMEOUT ${timeout} ENVIRONMENT VARNHOLT_HIGH_ADDRESSES=1)
  if(fixtures)
    set_tests_properties(${name}_high_addresses PROPERTIES FIXTURES_REQUIRED "${fixtures}")
  endif()
endfunction()
