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

# Examples played by an input script, with their expectations under examples/.
file(GLOB VELMO_PLAYED_EXAMPLES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/examples/*.input)
foreach(script ${VELMO_PLAYED_EXAMPLES})
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME example.${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/run_program.py $<TARGET_FILE:velmo>
            ${PROJECT_SOURCE_DIR}/examples/${name}.vsrc ${CMAKE_CURRENT_BINARY_DIR}/e2e-examples
            ${CMAKE_CURRENT_SOURCE_DIR}/examples)
endforeach()

# What --record writes replays as the run it came from.
add_test(NAME e2e.record_replay_keys
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/record_replay.py $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_SOURCE_DIR}/programs/input_keys.vsrc ${CMAKE_CURRENT_SOURCE_DIR}/programs/input_keys.input
          ${CMAKE_CURRENT_BINARY_DIR}/e2e-record-keys)
add_test(NAME e2e.record_replay_game
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/record_replay.py $<TARGET_FILE:velmo>
          ${PROJECT_SOURCE_DIR}/examples/hedgehog.vsrc ${CMAKE_CURRENT_SOURCE_DIR}/examples/hedgehog.input
          ${CMAKE_CURRENT_BINARY_DIR}/e2e-record-game)
