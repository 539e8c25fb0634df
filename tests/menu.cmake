# The main window's menu and commands, the closing dialog, and the whole program under a real
# X server.
rastliny_test(menu_commands_test SOURCES menu_commands_test.cpp
  LIBS test_support_program_fixture test_support_modal_boxes UI)
rastliny_test(closing_dialog_test SOURCES closing_dialog_test.cpp
  LIBS test_support_program_fixture test_support_modal_boxes UI)

# The built program under Xvfb, driven with xdotool; skipped where those are missing.
add_test(NAME end_to_end
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/end_to_end_test.sh $<TARGET_FILE:rastliny>
          ${PROJECT_SOURCE_DIR}/examples/catalogue)
set_tests_properties(end_to_end PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77)
# The same on a desktop with a window manager, with the checks only a window manager shows.
add_test(NAME end_to_end_openbox
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/end_to_end_test.sh $<TARGET_FILE:rastliny>
          ${PROJECT_SOURCE_DIR}/examples/catalogue openbox)
set_tests_properties(end_to_end_openbox PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)

# Under LeakSanitizer: fontconfig, which Qt starts for the first font, keeps two blocks to the
# end of every process, and under X11 so does libdbus, which Qt's platform theme uses; they
# are not ours to free.
if(RASTLINY_SANITIZE)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/menu_lsan.supp
    "leak:libfontconfig.so\nleak:libdbus-1.so\n")
  foreach(t menu_commands_test closing_dialog_test)
    foreach(scale 1 2)
      set_property(TEST ${t}_x${scale} APPEND PROPERTY ENVIRONMENT
        "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_BINARY_DIR}/menu_lsan.supp")
    endforeach()
  endforeach()
  set_property(TEST end_to_end end_to_end_openbox APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_BINARY_DIR}/menu_lsan.supp")
endif()
