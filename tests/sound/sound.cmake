# The sound mixer's headless capture against an independent model of the mixing rules.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME sound.capture
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/sound/capture_check.py $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_BINARY_DIR}/sound-capture ${PROJECT_SOURCE_DIR}/examples/sound_board.vsrc)

# SDL audio through its dummy driver: queued buffers on a wall-clock tick, no underruns.
add_executable(velmo_sdl_audio_check ${CMAKE_CURRENT_LIST_DIR}/sdl_audio_check.cpp)
target_link_libraries(velmo_sdl_audio_check PRIVATE velmo_engine)
add_test(NAME sound.sdl_queue COMMAND velmo_sdl_audio_check 3)
set_tests_properties(sound.sdl_queue PROPERTIES ENVIRONMENT "SDL_AUDIODRIVER=dummy" SKIP_RETURN_CODE 77
                     TIMEOUT 60 RUN_SERIAL TRUE)
