# The window toolkit: Windows-1250 text, the application object, forms, controls and menus.
rastliny_test(ansi_text_test SOURCES ansi_text_test.cpp LIBS rastliny_toolkit)
rastliny_test(toolkit_controls_test SOURCES toolkit_controls_test.cpp
  LIBS test_support_modal_boxes UI)
rastliny_test(toolkit_forms_test SOURCES toolkit_forms_test.cpp
  LIBS test_support_modal_boxes UI)
rastliny_test(toolkit_menu_test SOURCES toolkit_menu_test.cpp LIBS test_support_modal_boxes UI)
rastliny_test(toolkit_application_test SOURCES toolkit_application_test.cpp
  LIBS test_support_modal_boxes UI)

# Under LeakSanitizer: fontconfig's two blocks kept to the end of the process (menu.cmake).
if(RASTLINY_SANITIZE)
  foreach(t toolkit_forms_test toolkit_application_test)
    foreach(scale 1 2)
      set_property(TEST ${t}_x${scale} APPEND PROPERTY ENVIRONMENT
        "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_BINARY_DIR}/menu_lsan.supp")
    endforeach()
  endforeach()
endif()
