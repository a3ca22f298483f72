# The sound mixer's headless capture against an independent model of the mixing rules.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME sound.capture
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/sound/capture_check.py $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_BINARY_DIR}/sound-capture)
