# SPDX-License-Identifier: MIT
# Doors built outside the kit's tree against the installed kit, laid out as in the tree:
#
#   torvex_add_door(<name> [LINKS <target>...])
#     app/<name>/ under the calling CMakeLists.txt: every .cpp but main.cpp into the library
#     <name>_app (it sees the kit and the project's top folder, so "app/<name>/x.h" includes),
#     and main.cpp with that library and the door frame into the program <name>.
#
#   torvex_add_door_test(<name> <source>...)
#     A GoogleTest program <name>_tests of the sources with <name>_app and the door test
#     harness, its tests registered with CTest; TORVEX_DOOR_<NAME> is the door program's path
#     for tests that run it under a pseudo-terminal (support/pty_door.h).

function(torvex_add_door name)
  cmake_parse_arguments(PARSE_ARGV 1 D "" "" "LINKS")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/app/${name}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "/app/${name}/main\\.cpp$")
  add_library(${name}_app STATIC ${sources})
  target_include_directories(${name}_app PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${name}_app PUBLIC torvex::kit ${D_LINKS})
  add_executable(${name} "${CMAKE_CURRENT_SOURCE_DIR}/app/${name}/main.cpp")
  target_link_libraries(${name} PRIVATE ${name}_app torvex::door)
endfunction()

function(torvex_add_door_test name)
  if(NOT TARGET torvex::harness OR NOT TARGET GTest::gtest_main)
    message(FATAL_ERROR "torvex_add_door_test needs the harness, GoogleTest (libgtest-dev) and "
                        "libvterm (libvterm-dev)")
  endif()
  add_executable(${name}_tests ${ARGN})
  target_link_libraries(${name}_tests PRIVATE ${name}_app torvex::harness GTest::gtest_main)
  string(TOUPPER "${name}" upper)
  string(MAKE_C_IDENTIFIER "${upper}" upper)
  target_compile_definitions(${name}_tests PRIVATE TORVEX_DOOR_${upper}="$<TARGET_FILE:${name}>")
  add_dependencies(${name}_tests ${name})
  include(GoogleTest)
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60)
endfunction()
