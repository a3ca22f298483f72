# Desktop backends as modules opened on first use (see docs/startup.md).
#
# velmo_backend_module(NAME LIBRARIES lib... [SOURCES extra.cpp...]) builds every .cpp of
# src/platform/NAME/ (and the extra sources, for the engine helpers the backend calls) into
# velmo-NAME.so beside the velmo executable, installed into lib/velmo. Only the module links
# the backend's libraries; the engine opens it with backend_table("NAME").
# The folders named here must be left out of velmo_engine: see VELMO_BACKEND_MODULES.
include(GNUInstallDirs)
set(VELMO_MODULE_OUTPUT_DIR ${CMAKE_BINARY_DIR})
set(VELMO_MODULE_INSTALL_DIR ${CMAKE_INSTALL_FULL_LIBDIR}/velmo)

function(velmo_backend_module name)
  cmake_parse_arguments(M "" "" "LIBRARIES;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/${name}/*.cpp)
  set(target velmo_backend_${name})
  add_library(${target} MODULE ${srcs} ${M_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME velmo-${name}
    LIBRARY_OUTPUT_DIRECTORY ${VELMO_MODULE_OUTPUT_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE ${M_LIBRARIES})
  # Every shared object names the C library it runs on, also one that calls it only through
  # the libraries it links (the package checker asks for it).
  target_link_options(${target} PRIVATE "LINKER:--no-as-needed")
  # A symbol of the engine the module would need is found when linking, not at dlopen.
  # (clang's sanitizer runtime lives in the executable, so fuzz builds cannot check it.)
  if(NOT VELMO_FUZZ)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  # Whatever runs the engine needs the module built.
  add_dependencies(velmo_engine ${target})
  # Relative, so that an installation under another prefix takes its modules with it.
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/velmo)
endfunction()
