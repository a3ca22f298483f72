# End-to-end tests: the velmo executable on real programs and containers.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_test(NAME e2e.containers
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/containers.py $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_BINARY_DIR}/e2e-containers)
