# End-to-end tests: the velmo executable on real programs and containers.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_test(NAME e2e.containers
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/containers.py $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_BINARY_DIR}/e2e-containers)

# Each program under programs/ is one test: built from source, run headless, its output
# and exit code compared with the files beside it.
file(GLOB VELMO_E2E_PROGRAMS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/programs/*.vsrc)
foreach(program ${VELMO_E2E_PROGRAMS})
  get_filename_component(name ${program} NAME_WE)
  add_test(NAME program.${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/run_program.py $<TARGET_FILE:velmo>
            ${program} ${CMAKE_CURRENT_BINARY_DIR}/e2e-programs)
endforeach()

# Decompiling what the builder made and building it again reproduces it byte for byte.
file(GLOB VELMO_ROUND_TRIP_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/programs/*.vsrc
     ${PROJECT_SOURCE_DIR}/examples/*.vsrc)
add_test(NAME e2e.round_trip
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/round_trip.py $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_BINARY_DIR}/e2e-round-trip ${VELMO_ROUND_TRIP_SOURCES})

# Every container the tests hold -- built from sources, fuzz seeds, and those written in
# binary by containers.py -- decompiled and built again is the same program and runs alike.
file(GLOB VELMO_DECOMPILE_INPUTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/programs/*.vsrc
     ${PROJECT_SOURCE_DIR}/examples/*.vsrc ${PROJECT_SOURCE_DIR}/fuzz/seeds/*/*.vel)
add_test(NAME e2e.decompile_round_trip
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/decompile_round_trip.py $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_BINARY_DIR}/e2e-decompile-round-trip
          --containers-script ${CMAKE_CURRENT_SOURCE_DIR}/e2e/containers.py ${VELMO_DECOMPILE_INPUTS})
# Containers as other tools write them: unnamed variables and functions, bare calls, lists
# without members, switched-off subtrees, authoring bits, foreign IMPORT names.
add_test(NAME e2e.decompile_cases
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/decompile_cases.py $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_BINARY_DIR}/e2e-decompile-cases)
