# The new-record and edit dialogs, driven through the real forms of a started program.
rastliny_test(new_record_dialog_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/new_record_dialog_test.cpp
  LIBS test_support_program_fixture test_support_modal_boxes
  UI)
rastliny_test(edit_dialog_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/edit_dialog_test.cpp
  LIBS test_support_program_fixture test_support_modal_boxes
  UI)
