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

# Files are flushed when a run ends early (signals, the tick limit); a full disk sets the flag.
add_test(NAME e2e.file_exit
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/file_exit.py $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_BINARY_DIR}/e2e-file-exit)

# The command line's help, version, errors and the reasons a program cannot run.
add_test(NAME e2e.command_line
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/command_line.py $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_BINARY_DIR}/e2e-command-line)
# `velmo check` and the messages of `velmo build` on the command line.
add_test(NAME e2e.check_command
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/check_command.py $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_BINARY_DIR}/e2e-check-command)
# Every example with its expectations under examples/ here (NAME.out, NAME.args, NAME.input,
# golden snapshots) runs like the programs above.
file(GLOB VELMO_E2E_EXAMPLES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/examples/*.out)
foreach(expected ${VELMO_E2E_EXAMPLES})
  get_filename_component(name ${expected} NAME_WE)
  add_test(NAME example.${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/run_program.py $<TARGET_FILE:velmo>
            ${PROJECT_SOURCE_DIR}/examples/${name}.vsrc ${CMAKE_CURRENT_BINARY_DIR}/e2e-examples
            ${CMAKE_CURRENT_SOURCE_DIR}/examples)
endforeach()
# Network games between several engine processes on loopback (discovery limited to it).
add_test(NAME e2e.net_games
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/net_games.py $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_SOURCE_DIR}/net ${CMAKE_CURRENT_BINARY_DIR}/e2e-net)
# The same over a link with 10 % loss and 50 ms delay, in network namespaces of its own
# (skipped where namespaces, nftables or vde cannot be used).
add_test(NAME e2e.net_faults
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/net_faults.py $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_SOURCE_DIR}/net ${CMAKE_CURRENT_BINARY_DIR}/e2e-net-faults)
set_tests_properties(e2e.net_faults PROPERTIES SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
# A host that other machines knock at without coming in (unfinished connections, a flood
# of garbage) still lets a real guest join; in a network namespace of its own.
add_test(NAME e2e.net_crowd
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/net_crowd.py $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_SOURCE_DIR}/net ${CMAKE_CURRENT_BINARY_DIR}/e2e-net-crowd)
set_tests_properties(e2e.net_crowd PROPERTIES SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
# Both pace themselves by the clock: alone, a busy machine does not make them miss deadlines.
set_tests_properties(e2e.net_games PROPERTIES RUN_SERIAL TRUE)

# The high-score example keeps its table between runs.
add_test(NAME e2e.high_scores
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/high_scores.py $<TARGET_FILE:velmo>
          ${PROJECT_SOURCE_DIR}/examples ${CMAKE_CURRENT_BINARY_DIR}/e2e-high-scores)

# What --record writes replays as the run it came from.
add_test(NAME e2e.record_replay_keys
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/record_replay.py $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_SOURCE_DIR}/programs/input_keys.vsrc ${CMAKE_CURRENT_SOURCE_DIR}/programs/input_keys.input
          ${CMAKE_CURRENT_BINARY_DIR}/e2e-record-keys)
add_test(NAME e2e.record_replay_game
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/record_replay.py $<TARGET_FILE:velmo>
          ${PROJECT_SOURCE_DIR}/examples/hedgehog.vsrc ${CMAKE_CURRENT_SOURCE_DIR}/examples/hedgehog.input
          ${CMAKE_CURRENT_BINARY_DIR}/e2e-record-game)
# Every container the tests hold -- built from sources, fuzz seeds, containers/ (found by
# fuzzing), and those written in binary by containers.py -- decompiled and built again is the same program and runs alike.
file(GLOB VELMO_DECOMPILE_INPUTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/programs/*.vsrc
     ${PROJECT_SOURCE_DIR}/examples/*.vsrc ${PROJECT_SOURCE_DIR}/fuzz/seeds/*/*.vel
     ${CMAKE_CURRENT_SOURCE_DIR}/containers/*.vel)
add_test(NAME e2e.decompile_round_trip
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/decompile_round_trip.py $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_BINARY_DIR}/e2e-decompile-round-trip
          --containers-script ${CMAKE_CURRENT_SOURCE_DIR}/e2e/containers.py ${VELMO_DECOMPILE_INPUTS})
# Containers as other tools write them: unnamed variables and functions, bare calls, lists
# without members, switched-off subtrees, authoring bits, foreign IMPORT names.
add_test(NAME e2e.decompile_cases
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/decompile_cases.py $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_BINARY_DIR}/e2e-decompile-cases)
# Media records over their budgets (a map whose size overflows, sprites that ask for
# gigabytes in a few bytes): run loads the empty value, the tools name the record and fail.
# Outside the sanitizer builds, each command runs in 1 GB of address space, so a record
# that still asked for gigabytes would fail the test.
if(VELMO_SANITIZE)
  set(VELMO_HOSTILE_LIMIT)
else()
  set(VELMO_HOSTILE_LIMIT --memory-limit 1024)
endif()
add_test(NAME e2e.hostile_media
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/hostile_media.py $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_BINARY_DIR}/e2e-hostile-media ${VELMO_HOSTILE_LIMIT})

# Element trees at the nesting budget work in every command; one level deeper, every
# command names the line or element and fails, writing nothing.
add_test(NAME e2e.deep_nesting
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/deep_nesting.py ${PROJECT_SOURCE_DIR}
          ${CMAKE_CURRENT_BINARY_DIR}/e2e-deep-nesting $<TARGET_FILE:velmo>)

# `velmo run GAME.vsrc`, and headless runs that repeat themselves (seed and clock).
add_test(NAME e2e.run_source
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/run_source.py $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_BINARY_DIR}/e2e-run-source)
# `velmo run --watch`: saves during a headless run restart it; a broken build waits.
add_test(NAME e2e.watch
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/watch.py $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_BINARY_DIR}/e2e-watch)
# Every program of the cookbook builds and runs as the page says.
add_test(NAME e2e.cookbook
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/cookbook.py $<TARGET_FILE:velmo>
          ${PROJECT_SOURCE_DIR}/docs/cookbook.md ${CMAKE_CURRENT_BINARY_DIR}/e2e-cookbook)

# Outputs of the tools and of a run replace their targets without following planted links.
add_test(NAME e2e.output_files
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/output_files.py $<TARGET_FILE:velmo>
          ${PROJECT_SOURCE_DIR}/examples ${CMAKE_CURRENT_BINARY_DIR}/e2e-output-files)
