# The browser build (VELMO_WEB, with emscripten): the whole engine linked into one static
# velmo.wasm. Nothing is opened at run time: every backend table that a module gives on the
# desktop is a built-in table here, backed by the page's JavaScript (src/platform/web/).
# No system library is asked for (no pkg-config, no emscripten ports).
file(GLOB_RECURSE VELMO_ENGINE_SOURCES CONFIGURE_DEPENDS src/*.cpp)
list(FILTER VELMO_ENGINE_SOURCES EXCLUDE REGEX "/src/app/")
list(FILTER VELMO_ENGINE_SOURCES EXCLUDE REGEX "/src/tools/")
# The desktop's modules, the Linux CD drive and the FluidSynth loader have web
# counterparts; the module opener gives way to the table of built-in tables.
foreach(m gtk pango sdl sndfile enet icu png cdrom fluidsynth)
  list(FILTER VELMO_ENGINE_SOURCES EXCLUDE REGEX "/src/platform/${m}/")
endforeach()
list(FILTER VELMO_ENGINE_SOURCES EXCLUDE REGEX "/src/platform/backend_module.cpp$")
# The executables' main, not the engine's (the unit tests have their own).
list(FILTER VELMO_ENGINE_SOURCES EXCLUDE REGEX "/src/platform/web/web_main.cpp$")

# emcc's own JavaScript needs Debian's node modules (acorn), whichever node runs it.
set(VELMO_NODE_MODULES /usr/share/nodejs CACHE PATH "Folder of Debian's node modules, for emcc")
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${VELMO_NODE_MODULES})
add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)
add_library(velmo_engine STATIC ${VELMO_ENGINE_SOURCES})
target_include_directories(velmo_engine PUBLIC src ${CMAKE_CURRENT_BINARY_DIR}/generated)

# The colour lookup generator runs under node while building (CMAKE_CROSSCOMPILING_EMULATOR),
# writing its output through node's own file system.
include(cmake/generated.cmake)
target_link_options(velmo_make_colour_lookup PRIVATE -sNODERAWFS=1 -sEXIT_RUNTIME=1)

set(VELMO_WEB_JS ${PROJECT_SOURCE_DIR}/src/platform/web)
file(GLOB VELMO_APP_SOURCES CONFIGURE_DEPENDS src/app/*.cpp)
# The command line's main becomes velmo_main, called by the web build's own (web_main.cpp).
set_source_files_properties(src/app/main.cpp PROPERTIES COMPILE_DEFINITIONS main=velmo_main)
list(APPEND VELMO_APP_SOURCES src/platform/web/web_main.cpp)
# The command line, compiled once for the three links below.
add_library(velmo_app OBJECT ${VELMO_APP_SOURCES})
target_link_libraries(velmo_app PUBLIC velmo_engine)
target_compile_definitions(velmo_app PRIVATE VELMO_VERSION="${PROJECT_VERSION}")
# Settings the links share (one velmo.wasm serves the page and node: the two files are the
# same): memory that grows from a small start (to 2 GiB: the page's JavaScript indexes the
# heap with signed shifts) and the page's JavaScript library of backends. The engine's waits
# need no transformation of the module: the page suspends its stack there (JSPI); under node
# nothing waits.
set(VELMO_WEB_LINK
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=16MB -sMAXIMUM_MEMORY=2GB -sTOTAL_STACK=1MB
  -sEXIT_RUNTIME=1 -sFORCE_FILESYSTEM=1
  "-sEXPORTED_FUNCTIONS=['_main','_htons','_ntohs','_malloc','_free']"
  "-sEXPORTED_RUNTIME_METHODS=['callMain','FS','ENV','UTF8ToString','stringToUTF8','lengthBytesUTF8','addRunDependency','removeRunDependency']"
  --js-library ${VELMO_WEB_JS}/web_library.js)
option(VELMO_WEB_ASSERTIONS "emscripten's run-time checks and function names, to find faults" OFF)
if(VELMO_WEB_ASSERTIONS)
  list(APPEND VELMO_WEB_LINK -sASSERTIONS=2 --profiling-funcs)
endif()

# velmo.js + velmo.wasm for the page.
set(VELMO_WEB_PAGE_LINK -lidbfs.js -sENVIRONMENT=web,worker -sMODULARIZE=1 -sINVOKE_RUN=0 --pre-js ${VELMO_WEB_JS}/page_pre.js)
add_executable(velmo $<TARGET_OBJECTS:velmo_app>)
target_link_libraries(velmo PRIVATE velmo_engine)
target_link_options(velmo PRIVATE ${VELMO_WEB_LINK} ${VELMO_WEB_PAGE_LINK} -sEXPORT_NAME=createVelmo)
set_target_properties(velmo PROPERTIES SUFFIX ".js"
                      LINK_DEPENDS "${VELMO_WEB_JS}/web_library.js;${VELMO_WEB_JS}/page_pre.js")

# velmo-asyncify.js + velmo-asyncify.wasm: the page's engine for browsers without JSPI, linked
# from the same objects with the waits made asynchronous by Asyncify (only the call paths that
# lead to the imports that wait are transformed). page_pre.js and web_library.js serve both:
# the imports answer with a promise either way, and page_pre.js turns it into Asyncify's
# sleep here.
add_executable(velmo_asyncify $<TARGET_OBJECTS:velmo_app>)
target_link_libraries(velmo_asyncify PRIVATE velmo_engine)
target_link_options(velmo_asyncify PRIVATE ${VELMO_WEB_LINK} ${VELMO_WEB_PAGE_LINK} -sEXPORT_NAME=createVelmoAsyncify
  -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=1048576
  "-sASYNCIFY_IMPORTS=['velmo_web_wait','velmo_web_text_face','velmo_web_music_open','velmo_web_message_box_modal','velmo_web_input_dialog_modal','velmo_web_file_dialog_modal','wasi_snapshot_preview1.fd_read']")
set_target_properties(velmo_asyncify PROPERTIES OUTPUT_NAME velmo-asyncify SUFFIX ".js"
                      LINK_DEPENDS "${VELMO_WEB_JS}/web_library.js;${VELMO_WEB_JS}/page_pre.js")

# The same engine under node, on the real file system: the command line as natively, so
# that the end-to-end programs run through it unchanged.
add_executable(velmo_node $<TARGET_OBJECTS:velmo_app>)
target_link_libraries(velmo_node PRIVATE velmo_engine)
target_link_options(velmo_node PRIVATE ${VELMO_WEB_LINK} -sENVIRONMENT=node -sNODERAWFS=1
                    --pre-js ${VELMO_WEB_JS}/node_pre.js)
set_target_properties(velmo_node PROPERTIES OUTPUT_NAME velmo-node SUFFIX ".js"
                      LINK_DEPENDS "${VELMO_WEB_JS}/web_library.js;${VELMO_WEB_JS}/node_pre.js")

# Unit tests that matter most where size_t and pointers are 32 bits (the memory manager,
# values and their texts), built with GoogleTest from Debian's source package and run under
# node by the native build's tests (tests/web/web.cmake).
set(VELMO_WEB_GTEST_SOURCE /usr/src/googletest/googletest CACHE PATH "GoogleTest's source, built for the web")
if(EXISTS ${VELMO_WEB_GTEST_SOURCE}/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VELMO_WEB_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  file(GLOB VELMO_WEB_UNIT_SOURCES CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/tests/runtime/memory_manager_test.cpp
       ${PROJECT_SOURCE_DIR}/tests/exec/*_test.cpp
       ${PROJECT_SOURCE_DIR}/tests/values/*_test.cpp)
  add_executable(velmo_web_unit_tests ${VELMO_WEB_UNIT_SOURCES})
  target_link_libraries(velmo_web_unit_tests PRIVATE velmo_engine gtest gtest_main)
  target_compile_definitions(velmo_web_unit_tests PRIVATE VELMO_TEST_DATA="${PROJECT_SOURCE_DIR}/tests")
  target_link_options(velmo_web_unit_tests PRIVATE -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2GB -sNODERAWFS=1
                      -sEXIT_RUNTIME=1 --js-library ${VELMO_WEB_JS}/web_library.js)
  set_target_properties(velmo_web_unit_tests PROPERTIES SUFFIX ".js" LINK_DEPENDS ${VELMO_WEB_JS}/web_library.js)
endif()

# The page: build/web holds index.html, its scripts, both engines (velmo.js and velmo.wasm,
# velmo-asyncify.js and velmo-asyncify.wasm), the faces and the music.
set(VELMO_WEB_PAGE_DIR ${PROJECT_SOURCE_DIR}/build/web CACHE PATH "Where the page is put together")
file(GLOB VELMO_WEB_PAGE_FILES CONFIGURE_DEPENDS ${VELMO_WEB_JS}/page/*)
# The Liberation faces (Debian's fonts-liberation2), the twins of the faces programs name.
set(VELMO_WEB_FONT_DIR /usr/share/fonts/truetype/liberation2 CACHE PATH "The Liberation faces for the page")
file(GLOB VELMO_WEB_FONTS ${VELMO_WEB_FONT_DIR}/Liberation*.ttf)
# Music: js-synthesizer and its FluidSynth (npm, in web/node_modules after scripts/setup) and
# Debian's timgm6mb soundfont, fetched by the page when music first plays.
set(VELMO_WEB_SYNTH_DIR ${PROJECT_SOURCE_DIR}/web/node_modules/js-synthesizer CACHE PATH "js-synthesizer's npm package")
set(VELMO_WEB_SOUNDFONT /usr/share/sounds/sf2/TimGM6mb.sf2 CACHE FILEPATH "The page's General MIDI soundfont")
set(VELMO_WEB_MUSIC_FILES)
foreach(f ${VELMO_WEB_SYNTH_DIR}/dist/js-synthesizer.min.js ${VELMO_WEB_SYNTH_DIR}/externals/libfluidsynth-2.4.6.js
          ${VELMO_WEB_SOUNDFONT})
  if(EXISTS ${f})
    list(APPEND VELMO_WEB_MUSIC_FILES ${f})
  else()
    message(WARNING "${f} is missing: the page plays no music (scripts/setup installs it)")
  endif()
endforeach()
add_custom_target(velmo_page ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELMO_WEB_PAGE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VELMO_WEB_PAGE_FILES} $<TARGET_FILE_DIR:velmo>/velmo.js
          $<TARGET_FILE_DIR:velmo>/velmo.wasm $<TARGET_FILE_DIR:velmo_asyncify>/velmo-asyncify.js
          $<TARGET_FILE_DIR:velmo_asyncify>/velmo-asyncify.wasm ${VELMO_WEB_PAGE_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELMO_WEB_PAGE_DIR}/fonts
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VELMO_WEB_FONTS} ${VELMO_WEB_PAGE_DIR}/fonts
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELMO_WEB_PAGE_DIR}/music
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VELMO_WEB_MUSIC_FILES} ${VELMO_WEB_PAGE_DIR}/music
  DEPENDS velmo velmo_asyncify ${VELMO_WEB_PAGE_FILES}
  COMMENT "Putting the page together in ${VELMO_WEB_PAGE_DIR}")
