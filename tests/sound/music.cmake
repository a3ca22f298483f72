# Music from real MIDI files (abcmidi's sample tunes) through the headless capture.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME music.real_midi
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/sound/music_check.py $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_BINARY_DIR}/music-check)
