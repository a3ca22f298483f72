# Sources generated at build time and compiled into velmo_engine.

# The "LOADER" resource: the compressed 18-bit colour lookup, computed from the standard palette.
# The generator compiles the palette and codec sources itself, since velmo_engine needs its output.
add_executable(velmo_make_colour_lookup
  ${PROJECT_SOURCE_DIR}/src/tools/make_colour_lookup.cpp
  ${PROJECT_SOURCE_DIR}/src/runtime/palette_colours.cpp
  ${PROJECT_SOURCE_DIR}/src/runtime/palette_codec.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/replace_file.cpp)
target_include_directories(velmo_make_colour_lookup PRIVATE ${PROJECT_SOURCE_DIR}/src)

set(VELMO_LOADER_RESOURCE_CPP ${CMAKE_BINARY_DIR}/generated/loader_resource.cpp)
add_custom_command(
  OUTPUT ${VELMO_LOADER_RESOURCE_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND velmo_make_colour_lookup ${VELMO_LOADER_RESOURCE_CPP}
  DEPENDS velmo_make_colour_lookup
  COMMENT "Generating the compressed colour lookup"
  VERBATIM)
target_sources(velmo_engine PRIVATE ${VELMO_LOADER_RESOURCE_CPP})
