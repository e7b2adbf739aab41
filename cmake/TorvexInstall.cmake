# SPDX-License-Identifier: MIT
# `make install` (cmake --install with PREFIX): what a door built outside this tree needs.
#   include/torvex/   the headers of the kit, the layers under it, the frame and the harness,
#                     by the same paths as here ("kit/output/output.h", "support/door_harness.h")
#   lib/              the layers' static libraries and the harness
#   lib/cmake/torvex/ find_package(torvex): targets torvex::door (a door's main), torvex::kit,
#                     torvex::harness, and torvex_add_door / torvex_add_door_test
#   lib/pkgconfig/    torvex.pc
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TORVEX_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/torvex")
set(TORVEX_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/torvex")

foreach(folder kit platform app/frame)
  install(DIRECTORY "${TORVEX_SOURCE_ROOT}/${folder}/" DESTINATION "${TORVEX_INSTALL_INCLUDEDIR}/${folder}"
          FILES_MATCHING PATTERN "*.h")
endforeach()

set(TORVEX_INSTALL_TARGETS torvex_curses torvex_datasheet torvex_wire torvex_host torvex_machine torvex_kit_text
    torvex_kit_session torvex_kit_comm torvex_kit_exec torvex_kit_output torvex_kit_console
    torvex_kit_startup torvex_kit torvex_door torvex)
if(TARGET torvex_harness)
  list(APPEND TORVEX_INSTALL_TARGETS torvex_harness)
  install(FILES tests/support/door_harness.h tests/support/pty_door.h tests/support/pty_session.h
                tests/support/caller_screen.h tests/support/file_fixtures.h
          DESTINATION "${TORVEX_INSTALL_INCLUDEDIR}/support")
endif()
install(TARGETS ${TORVEX_INSTALL_TARGETS} EXPORT torvexTargets
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}")
# Short names for door authors: a door's flow links torvex::kit, its program torvex::door (the
# frame), its tests torvex::harness.
set_target_properties(torvex_door PROPERTIES EXPORT_NAME door)
set_target_properties(torvex_kit PROPERTIES EXPORT_NAME kit)
if(TARGET torvex_harness)
  set_target_properties(torvex_harness PROPERTIES EXPORT_NAME harness)
endif()
install(EXPORT torvexTargets NAMESPACE torvex:: DESTINATION "${TORVEX_INSTALL_CMAKEDIR}")

configure_package_config_file(cmake/torvexConfig.cmake.in
  "${CMAKE_CURRENT_BINARY_DIR}/torvexConfig.cmake" INSTALL_DESTINATION "${TORVEX_INSTALL_CMAKEDIR}")
write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/torvexConfigVersion.cmake"
  VERSION 2.67 COMPATIBILITY SameMajorVersion)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/torvexConfig.cmake"
              "${CMAKE_CURRENT_BINARY_DIR}/torvexConfigVersion.cmake" cmake/TorvexDoor.cmake
        DESTINATION "${TORVEX_INSTALL_CMAKEDIR}")

# Relocatable: the prefix is found from where the file is, so `cmake --install --prefix` works.
file(RELATIVE_PATH TORVEX_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file(cmake/torvex.pc.in "${CMAKE_CURRENT_BINARY_DIR}/torvex.pc" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/torvex.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

# The guide's example door, written out of the guide, built against a fresh install and tested.
if(TORVEX_E2E AND TARGET torvex_harness)
  add_test(NAME guide_example_out_of_tree
           COMMAND sh "${TORVEX_SOURCE_ROOT}/tests/install/guide_example.sh" "${CMAKE_BINARY_DIR}"
                   "${TORVEX_SOURCE_ROOT}/docs/door-guide.md" "${CMAKE_BINARY_DIR}/guide-example"
                   "${CMAKE_CXX_COMPILER}")
  set_tests_properties(guide_example_out_of_tree PROPERTIES LABELS e2e TIMEOUT 900)
endif()
