# Music from real MIDI files (abcmidi's sample tunes) through the headless capture.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME music.real_midi
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/sound/music_check.py $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_BINARY_DIR}/music-check)

# The same in a window under Xvfb, through SDL's audio output.
add_test(NAME desktop.music_window
  COMMAND ${PROJECT_SOURCE_DIR}/tests/desktop/run_desktop.sh ${CMAKE_CURRENT_SOURCE_DIR}/sound/music_window_check.sh
          ${CMAKE_CURRENT_BINARY_DIR}/music-window $<TARGET_FILE:velmo>)
set_tests_properties(desktop.music_window PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 RUN_SERIAL TRUE)

# The music example, captured headless.
add_test(NAME example.music_capture
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/sound/music_example_check.py $<TARGET_FILE:velmo>
          ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/music-example)
