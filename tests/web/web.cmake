# The web build (scripts/web, emscripten) tested from the native build: the unit tests that
# matter on 32 bits and every end-to-end program run by velmo.wasm under node, compared with
# the desktop's expectations. The web build is made by the first test (incremental).
set(VELMO_WEB_BUILD ${PROJECT_SOURCE_DIR}/build/web-wasm CACHE PATH "The web build (scripts/web)")
add_test(NAME web.build COMMAND ${PROJECT_SOURCE_DIR}/scripts/web)
set_tests_properties(web.build PROPERTIES FIXTURES_SETUP web_build TIMEOUT 1500)

add_test(NAME web.unit COMMAND node --no-experimental-fetch ${VELMO_WEB_BUILD}/velmo_web_unit_tests.js)
set_tests_properties(web.unit PROPERTIES FIXTURES_REQUIRED web_build)

set(VELMO_NATIVE "$<TARGET_FILE:velmo>")
file(READ ${CMAKE_CURRENT_LIST_DIR}/velmo_node.in wrapper)
string(CONFIGURE "${wrapper}" wrapper @ONLY)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/web/velmo CONTENT "${wrapper}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/node_differences.txt differences REGEX "^[a-z]")
set(different)
foreach(line ${differences})
  string(REGEX MATCH "^[a-z0-9_]+" name "${line}")
  list(APPEND different ${name})
endforeach()
foreach(program ${VELMO_E2E_PROGRAMS})
  get_filename_component(name ${program} NAME_WE)
  if(NOT name IN_LIST different)
    add_test(NAME web.node.program.${name}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/run_program.py ${CMAKE_CURRENT_BINARY_DIR}/web/velmo
              ${program} ${CMAKE_CURRENT_BINARY_DIR}/web-node-programs)
    set_tests_properties(web.node.program.${name} PROPERTIES FIXTURES_REQUIRED web_build)
  endif()
endforeach()
foreach(expected ${VELMO_E2E_EXAMPLES})
  get_filename_component(name ${expected} NAME_WE)
  if(NOT name IN_LIST different)
    add_test(NAME web.node.example.${name}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/run_program.py ${CMAKE_CURRENT_BINARY_DIR}/web/velmo
              ${PROJECT_SOURCE_DIR}/examples/${name}.vsrc ${CMAKE_CURRENT_BINARY_DIR}/web-node-examples
              ${CMAKE_CURRENT_SOURCE_DIR}/examples)
    set_tests_properties(web.node.example.${name} PROPERTIES FIXTURES_REQUIRED web_build)
  endif()
endforeach()

# The same trees in the web build, every command (`build` too) run by node: its stack is
# the smallest the engine runs on.
add_test(NAME web.node.deep_nesting
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/deep_nesting.py ${PROJECT_SOURCE_DIR}
          ${CMAKE_CURRENT_BINARY_DIR}/web-node-deep-nesting node --no-experimental-fetch ${VELMO_WEB_BUILD}/velmo-node.js)
set_tests_properties(web.node.deep_nesting PROPERTIES FIXTURES_REQUIRED web_build TIMEOUT 600)

# The page in headless Chromium (Playwright from web/node_modules, installed by scripts/setup).
add_test(NAME web.page
  COMMAND node ${CMAKE_CURRENT_SOURCE_DIR}/web/page_test.mjs ${PROJECT_SOURCE_DIR} $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_BINARY_DIR}/web-page)
set_tests_properties(web.page PROPERTIES FIXTURES_REQUIRED web_build TIMEOUT 600)

# The page in Debian's headless Firefox (firefox-esr, installed by scripts/setup), driven over
# WebDriver BiDi by node alone: as it ships (JSPI) and with JSPI switched off (Asyncify).
add_test(NAME web.firefox
  COMMAND node ${CMAKE_CURRENT_SOURCE_DIR}/web/firefox_test.mjs ${PROJECT_SOURCE_DIR} $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_BINARY_DIR}/web-firefox)
set_tests_properties(web.firefox PROPERTIES FIXTURES_REQUIRED web_build TIMEOUT 600)
