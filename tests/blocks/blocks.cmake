# The block editor (web/editor): its generated block definitions are fresh, and its page in
# headless Chromium builds the tutorial from blocks (see blocks_test.mjs).
find_program(VELMO_NODE node REQUIRED)
add_test(NAME blocks.fresh COMMAND ${VELMO_NODE} ${PROJECT_SOURCE_DIR}/web/editor/gen_blocks.mjs --check)
add_test(NAME blocks.editor
  COMMAND ${VELMO_NODE} ${CMAKE_CURRENT_LIST_DIR}/blocks_test.mjs ${PROJECT_SOURCE_DIR} $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_BINARY_DIR}/blocks-editor)
set_tests_properties(blocks.editor PROPERTIES TIMEOUT 300)
