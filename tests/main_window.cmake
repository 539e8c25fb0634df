# The main window: the program's start, the window's layout and menu, and the display of the
# selected record with its photo. Each test starts the real forms in a fresh working folder.
rastliny_test(main_window_start_test SOURCES main_window_start_test.cpp
  LIBS test_support_program_fixture test_support_modal_boxes UI)
rastliny_test(record_display_test SOURCES record_display_test.cpp
  LIBS test_support_program_fixture test_support_modal_boxes UI)
