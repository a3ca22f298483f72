# The desktop checks: a GTK window in a private X server, compared with the headless frame.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
add_executable(velmo_desktop_check ${CMAKE_CURRENT_LIST_DIR}/gtk_window_check.cpp)
target_link_libraries(velmo_desktop_check PRIVATE velmo_engine GTest::gtest PkgConfig::GTK3 PkgConfig::X11)
add_test(NAME desktop.gtk_window
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_desktop.sh $<TARGET_FILE:velmo_desktop_check>
                 ${CMAKE_CURRENT_BINARY_DIR}/desktop_shots)
set_tests_properties(desktop.gtk_window PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 RUN_SERIAL TRUE)

add_test(NAME cli.main_window COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_cli_check.sh $<TARGET_FILE:velmo>)
set_tests_properties(cli.main_window PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

# Whole programs of tests/programs in a window: `velmo run` under the same private X server.
add_executable(velmo_program_check ${CMAKE_CURRENT_LIST_DIR}/program_window_check.cpp)
target_link_libraries(velmo_program_check PRIVATE velmo_engine GTest::gtest PkgConfig::X11 PNG::PNG)
add_test(NAME desktop.program_window
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_desktop.sh $<TARGET_FILE:velmo_program_check>
                 ${CMAKE_CURRENT_BINARY_DIR}/program_shots $<TARGET_FILE:velmo> ${CMAKE_CURRENT_SOURCE_DIR}/programs
                 ${PROJECT_SOURCE_DIR}/examples)
set_tests_properties(desktop.program_window PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180 RUN_SERIAL TRUE)

# Keyboard and mouse of a real window, driven by xdotool.
add_test(NAME desktop.input
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_desktop.sh ${CMAKE_CURRENT_LIST_DIR}/input_check.sh
                 ${CMAKE_CURRENT_BINARY_DIR}/input_shots $<TARGET_FILE:velmo>)
set_tests_properties(desktop.input PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180 RUN_SERIAL TRUE)

# A desktop run recorded with --record and replayed headless ends on the same board.
add_test(NAME desktop.record_replay
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_desktop.sh ${CMAKE_CURRENT_LIST_DIR}/record_check.sh
                 ${CMAKE_CURRENT_BINARY_DIR}/record_shots $<TARGET_FILE:velmo> ${PROJECT_SOURCE_DIR}/examples)
set_tests_properties(desktop.record_replay PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180 RUN_SERIAL TRUE)

# Controls in a real window: clicks, typing, Tab, a message box and a file dialog answered
# with xdotool; the event log equals a scripted headless run of the same form.
add_test(NAME desktop.controls
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_desktop.sh ${CMAKE_CURRENT_LIST_DIR}/controls_check.py
                 ${CMAKE_CURRENT_BINARY_DIR}/controls_shots $<TARGET_FILE:velmo>
                 ${CMAKE_CURRENT_LIST_DIR}/programs/controls_form.vsrc)
set_tests_properties(desktop.controls PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180 RUN_SERIAL TRUE)

# A program that cannot start says why in a dialog when nobody reads standard error.
add_test(NAME desktop.start_failure
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_desktop.sh ${CMAKE_CURRENT_LIST_DIR}/start_failure_check.sh
                 ${CMAKE_CURRENT_BINARY_DIR}/start_failure $<TARGET_FILE:velmo>)
set_tests_properties(desktop.start_failure PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60 RUN_SERIAL TRUE)

# `velmo run --watch` restarts the program in the same window when its source is saved.
add_test(NAME desktop.watch
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_desktop.sh ${CMAKE_CURRENT_LIST_DIR}/watch_check.sh
                 ${CMAKE_CURRENT_BINARY_DIR}/watch_shots $<TARGET_FILE:velmo>)
set_tests_properties(desktop.watch PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 RUN_SERIAL TRUE)

# A window opens at the largest zoom that fits the screen, with and without a window manager.
add_test(NAME desktop.zoom
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_desktop.sh ${CMAKE_CURRENT_LIST_DIR}/zoom_check.sh
                 ${CMAKE_CURRENT_BINARY_DIR}/zoom_shots $<TARGET_FILE:velmo>)
set_tests_properties(desktop.zoom PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 RUN_SERIAL TRUE)
