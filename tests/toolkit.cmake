# The window toolkit: Windows-1250 text, the application object, forms, controls and menus.
rastliny_test(ansi_text_test SOURCES ansi_text_test.cpp LIBS rastliny_toolkit)
rastliny_test(toolkit_controls_test SOURCES toolkit_controls_test.cpp
  LIBS test_support_modal_boxes UI)
rastliny_test(toolkit_forms_test SOURCES toolkit_forms_test.cpp
  LIBS test_support_modal_boxes UI)
rastliny_test(toolkit_menu_test SOURCES toolkit_menu_test.cpp LIBS test_support_modal_boxes UI)
rastliny_test(toolkit_application_test SOURCES toolkit_application_test.cpp
  LIBS test_support_modal_boxes UI)
