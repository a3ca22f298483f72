# The block editor (web/editor): its generated block definitions are fresh, and its page in
# headless Chromium builds the tutorial from blocks (see blocks_test.mjs).
find_program(VELMO_NODE node REQUIRED)
add_test(NAME blocks.fresh COMMAND ${VELMO_NODE} ${PROJECT_SOURCE_DIR}/web/editor/gen_blocks.mjs --check)
# Every block has a label and a hover of its own in each language of the editor.
foreach(lang en de)
  add_test(NAME blocks.labels_${lang} COMMAND ${VELMO_NODE} ${CMAKE_CURRENT_LIST_DIR}/label_coverage.mjs ${lang})
endforeach()
add_test(NAME blocks.editor
  COMMAND ${VELMO_NODE} ${CMAKE_CURRENT_LIST_DIR}/blocks_test.mjs ${PROJECT_SOURCE_DIR} $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_BINARY_DIR}/blocks-editor)
set_tests_properties(blocks.editor PROPERTIES TIMEOUT 300)
# The editor with the keyboard only: a program made by keys, the panels, the live regions, the
# names in the accessibility tree (see keyboard_test.mjs).
add_test(NAME blocks.keyboard
  COMMAND ${VELMO_NODE} ${CMAKE_CURRENT_LIST_DIR}/keyboard_test.mjs ${PROJECT_SOURCE_DIR} $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_BINARY_DIR}/blocks-keyboard)
set_tests_properties(blocks.keyboard PROPERTIES TIMEOUT 300)
# The media panel: a map painted with the mouse, sprite-sheet settings and bindings, built natively.
add_test(NAME blocks.media
  COMMAND ${VELMO_NODE} ${CMAKE_CURRENT_LIST_DIR}/media_test.mjs ${PROJECT_SOURCE_DIR} $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_BINARY_DIR}/blocks-media)
set_tests_properties(blocks.media PROPERTIES TIMEOUT 300)

# With the web build (tests/web/web.cmake makes it): its builder and PNG reader against the
# desktop's, and the editor building and playing in the page.
if(VELMO_WEB_TESTS)
  file(GLOB VELMO_BLOCKS_BUILD_SOURCES ${PROJECT_SOURCE_DIR}/docs/tutorial/*.vsrc ${PROJECT_SOURCE_DIR}/examples/*.vsrc
       ${CMAKE_CURRENT_LIST_DIR}/../programs/*.vsrc)
  add_test(NAME blocks.web_builder
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/web_build_check.sh $<TARGET_FILE:velmo> ${VELMO_WEB_BUILD}/velmo-node.js
            ${CMAKE_CURRENT_BINARY_DIR}/blocks-web-builder ${VELMO_BLOCKS_BUILD_SOURCES})
  add_test(NAME blocks.web_png
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/web_png_check.sh $<TARGET_FILE:velmo> ${VELMO_WEB_BUILD}/velmo-node.js
            ${CMAKE_CURRENT_BINARY_DIR}/blocks-web-png)
  # The game page with the engine, as scripts/web puts it together.
  set(VELMO_BLOCKS_WEB_DIR ${PROJECT_SOURCE_DIR}/build/web)
  add_test(NAME blocks.web_editor
    COMMAND ${VELMO_NODE} ${CMAKE_CURRENT_LIST_DIR}/blocks_web_test.mjs ${PROJECT_SOURCE_DIR} $<TARGET_FILE:velmo>
            ${VELMO_BLOCKS_WEB_DIR} ${CMAKE_CURRENT_BINARY_DIR}/blocks-web-editor)
  add_test(NAME blocks.web_media
    COMMAND ${VELMO_NODE} ${CMAKE_CURRENT_LIST_DIR}/media_test.mjs ${PROJECT_SOURCE_DIR} $<TARGET_FILE:velmo>
            ${CMAKE_CURRENT_BINARY_DIR}/blocks-web-media ${VELMO_BLOCKS_WEB_DIR})
  set_tests_properties(blocks.web_builder blocks.web_png blocks.web_editor blocks.web_media PROPERTIES FIXTURES_REQUIRED web_build TIMEOUT 600)
endif()

add_test(NAME blocks.command
  COMMAND ${VELMO_NODE} ${CMAKE_CURRENT_LIST_DIR}/blocks_command_test.mjs ${PROJECT_SOURCE_DIR} $<TARGET_FILE:velmo>)
set_tests_properties(blocks.command PROPERTIES TIMEOUT 120)

# Source -> blocks -> source for every end-to-end program, example and tutorial step, and each
# one's container (and those of tests/containers) decompiled -> blocks -> built (no browser).
file(GLOB VELMO_BLOCKS_ROUND_TRIP ${CMAKE_CURRENT_LIST_DIR}/../programs/*.vsrc ${PROJECT_SOURCE_DIR}/examples/*.vsrc
     ${PROJECT_SOURCE_DIR}/docs/tutorial/*.vsrc ${CMAKE_CURRENT_LIST_DIR}/../containers/*.vel)
add_test(NAME blocks.source_round_trip
  COMMAND ${VELMO_NODE} ${CMAKE_CURRENT_LIST_DIR}/source_round_trip.mjs ${PROJECT_SOURCE_DIR} $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_BINARY_DIR}/blocks-source-round-trip ${VELMO_BLOCKS_ROUND_TRIP})
set_tests_properties(blocks.source_round_trip PROPERTIES TIMEOUT 300)
