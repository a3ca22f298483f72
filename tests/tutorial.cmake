# The tutorial's steps: every docs/tutorial/stepN.vsrc is built and played headless with the
# expectations in tutorial/ here, like the programs under programs/; and the tutorial text
# must show each step exactly as it is in its file.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

file(GLOB VELMO_TUTORIAL_STEPS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/tutorial/step*.vsrc)
foreach(step ${VELMO_TUTORIAL_STEPS})
  get_filename_component(name ${step} NAME_WE)
  add_test(NAME tutorial.${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/run_program.py $<TARGET_FILE:velmo>
            ${step} ${CMAKE_CURRENT_BINARY_DIR}/e2e-tutorial ${CMAKE_CURRENT_SOURCE_DIR}/tutorial)
endforeach()

add_test(NAME tutorial.text
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tutorial/check_tutorial.py
          ${PROJECT_SOURCE_DIR}/docs/tutorial.md ${PROJECT_SOURCE_DIR}/docs/tutorial)

# A reader may decompile a step's program and go on from there: it builds back the same.
add_test(NAME tutorial.round_trip
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/round_trip.py $<TARGET_FILE:velmo>
          ${CMAKE_CURRENT_BINARY_DIR}/e2e-tutorial-round-trip ${VELMO_TUTORIAL_STEPS})

# The last step in a real window under a private X server, driven by xdotool.
add_test(NAME desktop.tutorial
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/desktop/run_desktop.sh ${CMAKE_CURRENT_SOURCE_DIR}/tutorial/desktop_check.sh
                 ${CMAKE_CURRENT_BINARY_DIR}/tutorial_shots $<TARGET_FILE:velmo>
                 ${PROJECT_SOURCE_DIR}/docs/tutorial/step8.vsrc ${CMAKE_CURRENT_SOURCE_DIR}/tutorial/step8.start.png)
set_tests_properties(desktop.tutorial PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 RUN_SERIAL TRUE)

# After an install, the tutorial's first commands fetch its files (velmo tutorial).
add_test(NAME tutorial.installed
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/installed_tutorial.py ${CMAKE_BINARY_DIR}
          ${PROJECT_SOURCE_DIR}/docs/tutorial.md ${CMAKE_CURRENT_BINARY_DIR}/e2e-installed-tutorial)
