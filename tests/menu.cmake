# The main window's menu and commands, the closing dialog, and the whole program under a real
# X server.
rastliny_test(menu_commands_test SOURCES menu_commands_test.cpp
  LIBS test_support_program_fixture test_support_modal_boxes UI)
rastliny_test(closing_dialog_test SOURCES closing_dialog_test.cpp
  LIBS test_support_program_fixture test_support_modal_boxes UI)
