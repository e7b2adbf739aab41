# SPDX-License-Identifier: MIT
# The API reference (`make docs`, build/docs/html/): Doxygen over the public headers, the ones a
# door includes. Its build is a test too, so that a public name without documentation fails
# `make test`: every warning is an error (docs/Doxyfile.in).
find_program(DOXYGEN_EXECUTABLE doxygen)

set(TORVEX_PUBLIC_HEADERS
    app/frame/door_frame.h
    kit/text.h
    kit/session/session.h
    kit/session/data_file.h
    kit/output/output.h
    kit/output/colour_codes.h
    kit/output/macros.h
    kit/output/format.h
    kit/console/keys.h
    kit/console/line_editor.h
    kit/console/display_file.h
    kit/console/status_bar.h
    platform/dos/process.h
    tests/support/door_harness.h
    tests/support/pty_door.h
    tests/support/pty_session.h
    tests/support/caller_screen.h
    tests/support/file_fixtures.h)
set(TORVEX_DOCS_DIR "${CMAKE_BINARY_DIR}/docs")
set(TORVEX_DOCS_INPUT "${TORVEX_SOURCE_ROOT}/docs/api.md")
foreach(header IN LISTS TORVEX_PUBLIC_HEADERS)
  string(APPEND TORVEX_DOCS_INPUT " \"${TORVEX_SOURCE_ROOT}/${header}\"")
endforeach()
configure_file(docs/Doxyfile.in "${TORVEX_DOCS_DIR}/Doxyfile" @ONLY)

set(TORVEX_DOCS_COMMAND sh "${TORVEX_SOURCE_ROOT}/docs/build-docs.sh" "${DOXYGEN_EXECUTABLE}"
    "${TORVEX_DOCS_DIR}")
add_custom_target(docs COMMAND ${TORVEX_DOCS_COMMAND} VERBATIM)
add_test(NAME api_reference_without_warnings COMMAND ${TORVEX_DOCS_COMMAND})
