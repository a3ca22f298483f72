# The manual page, what `cmake --install` puts where, and the Debian package (CPack).
include(GNUInstallDirs)

# velmo(1), made from the same table as `velmo --help`, compressed as Debian keeps manuals.
add_executable(velmo_make_manual ${PROJECT_SOURCE_DIR}/src/tools/make_manual.cpp
                                 ${PROJECT_SOURCE_DIR}/src/app/help.cpp
                                 ${PROJECT_SOURCE_DIR}/src/platform/replace_file.cpp)
target_include_directories(velmo_make_manual PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(velmo_make_manual PRIVATE VELMO_VERSION="${PROJECT_VERSION}")
set(VELMO_MANUAL ${CMAKE_BINARY_DIR}/packaging/velmo.1)
add_custom_command(
  OUTPUT ${VELMO_MANUAL}.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND velmo_make_manual ${VELMO_MANUAL}
  COMMAND gzip -9nf ${VELMO_MANUAL}
  DEPENDS velmo_make_manual
  COMMENT "Writing the manual page"
  VERBATIM)

# The icon at every size the desktop asks for, drawn in the engine's palette.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(VELMO_ICON_SIZES 16 22 24 32 48 64 128 256)
set(VELMO_ICONS)
foreach(size ${VELMO_ICON_SIZES})
  list(APPEND VELMO_ICONS ${CMAKE_BINARY_DIR}/packaging/velmo-${size}.png)
endforeach()
add_custom_command(
  OUTPUT ${VELMO_ICONS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/make_icon.py
          ${PROJECT_SOURCE_DIR}/src/runtime/palette_colours.cpp ${CMAKE_BINARY_DIR}/packaging
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/make_icon.py ${PROJECT_SOURCE_DIR}/src/runtime/palette_colours.cpp
  COMMENT "Drawing the icons"
  VERBATIM)

# The examples, built to programs so that they run with a double-click.
file(GLOB VELMO_EXAMPLE_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.vsrc)
set(VELMO_EXAMPLE_PROGRAMS)
foreach(src ${VELMO_EXAMPLE_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  set(out ${CMAKE_BINARY_DIR}/examples/${name}.vel)
  file(GLOB media CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/${name}/*)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/examples
    COMMAND velmo build ${src} -o ${out}
    DEPENDS velmo ${src} ${media}
    COMMENT "Building the example ${name}"
    VERBATIM)
  list(APPEND VELMO_EXAMPLE_PROGRAMS ${out})
endforeach()

# A Debian changelog, which every package carries.
set(VELMO_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog)
string(TIMESTAMP VELMO_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${VELMO_CHANGELOG}.in
  "velmo (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
  "  * Release ${PROJECT_VERSION}.\n\n"
  " -- The velmo developers <velmo@example.invalid>  @VELMO_DATE@\n")
add_custom_command(
  OUTPUT ${VELMO_CHANGELOG}.gz
  COMMAND ${CMAKE_COMMAND} -DIN=${VELMO_CHANGELOG}.in -DOUT=${VELMO_CHANGELOG}
          -P ${PROJECT_SOURCE_DIR}/cmake/stamp_changelog.cmake
  COMMAND gzip -9nf ${VELMO_CHANGELOG}
  DEPENDS ${VELMO_CHANGELOG}.in
  VERBATIM)

add_custom_target(velmo_package_files ALL
  DEPENDS ${VELMO_MANUAL}.gz ${VELMO_ICONS} ${VELMO_EXAMPLE_PROGRAMS} ${VELMO_CHANGELOG}.gz)

install(TARGETS velmo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VELMO_MANUAL}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/velmo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/velmo-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME velmo.xml)
foreach(size ${VELMO_ICON_SIZES})
  install(FILES ${CMAKE_BINARY_DIR}/packaging/velmo-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME velmo.png)
endforeach()
install(FILES ${VELMO_EXAMPLE_SOURCES} ${VELMO_EXAMPLE_PROGRAMS} DESTINATION ${CMAKE_INSTALL_DATADIR}/velmo/examples)
foreach(src ${VELMO_EXAMPLE_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/examples/${name})
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/${name} DESTINATION ${CMAKE_INSTALL_DATADIR}/velmo/examples
            PATTERN "*.py" EXCLUDE PATTERN "*.sh" EXCLUDE)
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${VELMO_CHANGELOG}.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Every page of docs/, so that the guide's and the tutorial's links work where they are installed.
file(GLOB VELMO_GUIDES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${VELMO_GUIDES} DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The tutorial's step programs and their pictures, for readers to copy and change.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/tutorial/ DESTINATION ${CMAKE_INSTALL_DATADIR}/velmo/tutorial
        PATTERN "*.py" EXCLUDE)
# The block editor for `velmo blocks`: its page and the part of Blockly it loads (scripts/setup
# installs Blockly into web/editor/node_modules).
set(VELMO_EDITOR_DIR ${PROJECT_SOURCE_DIR}/web/editor)
if(EXISTS ${VELMO_EDITOR_DIR}/node_modules/blockly/blockly_compressed.js)
  install(FILES ${VELMO_EDITOR_DIR}/index.html ${VELMO_EDITOR_DIR}/editor.css ${VELMO_EDITOR_DIR}/blocks.gen.js
          ${VELMO_EDITOR_DIR}/velmo_blocks.js ${VELMO_EDITOR_DIR}/import_source.js ${VELMO_EDITOR_DIR}/play.js
          ${VELMO_EDITOR_DIR}/zip.js ${VELMO_EDITOR_DIR}/editor.js ${VELMO_EDITOR_DIR}/map_painter.js
          ${VELMO_EDITOR_DIR}/media_panel.js ${VELMO_EDITOR_DIR}/media_panel.css
          ${VELMO_EDITOR_DIR}/keyboard.js ${VELMO_EDITOR_DIR}/keyboard.css DESTINATION ${CMAKE_INSTALL_DATADIR}/velmo/web/editor)
  set(blockly ${VELMO_EDITOR_DIR}/node_modules/blockly)
  install(FILES ${blockly}/blockly_compressed.js ${blockly}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/velmo/web/editor/node_modules/blockly)
  install(FILES ${blockly}/msg/en.js ${blockly}/msg/de.js DESTINATION ${CMAKE_INSTALL_DATADIR}/velmo/web/editor/node_modules/blockly/msg)
  install(DIRECTORY ${blockly}/media/ DESTINATION ${CMAKE_INSTALL_DATADIR}/velmo/web/editor/node_modules/blockly/media)
else()
  message(STATUS "Blockly is not in web/editor/node_modules (scripts/setup): the block editor is not installed")
endif()

# The game page for `velmo pack --web` and the editor's Play (share/velmo/web): the page the
# web build put together (scripts/web) with both its engines (JSPI and Asyncify), its music
# scripts, and links (relative, from share/velmo/web) to the Debian packages' faces and
# soundfont, which the package depends on instead of carrying copies. scripts/package
# sets VELMO_PACKAGE_WEB_PAGE and so requires the page; other builds install it when it is there.
set(VELMO_WEB_PAGE_BUILT ${PROJECT_SOURCE_DIR}/build/web)
if(VELMO_PACKAGE_WEB_PAGE)
  set(VELMO_WEB_PAGE_BUILT ${VELMO_PACKAGE_WEB_PAGE})
  if(NOT EXISTS ${VELMO_WEB_PAGE_BUILT}/velmo.wasm OR NOT EXISTS ${VELMO_WEB_PAGE_BUILT}/velmo-asyncify.wasm
     OR NOT EXISTS ${VELMO_WEB_PAGE_BUILT}/music/js-synthesizer.min.js)
    message(FATAL_ERROR "The package carries the game page, which is not built in ${VELMO_WEB_PAGE_BUILT}: run scripts/web first")
  endif()
endif()
if(EXISTS ${VELMO_WEB_PAGE_BUILT}/velmo.wasm)
  set(web ${CMAKE_INSTALL_DATADIR}/velmo/web)
  file(GLOB page ${VELMO_WEB_PAGE_BUILT}/*.html ${VELMO_WEB_PAGE_BUILT}/*.js ${VELMO_WEB_PAGE_BUILT}/*.css
       ${VELMO_WEB_PAGE_BUILT}/*.wasm)
  install(FILES ${page} DESTINATION ${web})
  file(GLOB synth ${VELMO_WEB_PAGE_BUILT}/music/*.js)
  install(FILES ${synth} DESTINATION ${web}/music)
  set(links ${CMAKE_BINARY_DIR}/packaging/web)
  file(MAKE_DIRECTORY ${links}/fonts ${links}/music)
  file(GLOB faces RELATIVE ${VELMO_WEB_PAGE_BUILT}/fonts ${VELMO_WEB_PAGE_BUILT}/fonts/*.ttf)
  foreach(face ${faces})
    file(CREATE_LINK ../../../fonts/truetype/liberation2/${face} ${links}/fonts/${face} SYMBOLIC)
    install(FILES ${links}/fonts/${face} DESTINATION ${web}/fonts)
  endforeach()
  file(CREATE_LINK ../../../sounds/sf2/TimGM6mb.sf2 ${links}/music/TimGM6mb.sf2 SYMBOLIC)
  install(FILES ${links}/music/TimGM6mb.sf2 DESTINATION ${web}/music)
else()
  message(STATUS "The game page is not built in ${VELMO_WEB_PAGE_BUILT} (scripts/web): it is not installed")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The velmo developers <velmo@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "run-time engine of a visual programming language for children")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "velmo runs programs made in a visual programming language for children and\n"
    "beginners: games and animations on a tiled board with sprites, keyboard,\n"
    "mouse and joystick, sound and MIDI music, files, desktop controls, a console\n"
    "and network games. It builds programs from their source form and packs them\n"
    "into executables of their own.")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The game page links to the faces and the soundfont. FluidSynth is opened when music first
# plays, so the desktop engine works without it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, timgm6mb-soundfont")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libfluidsynth3")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
