# The program as a screen reader sees it: the built program under Xvfb with a session bus and
# the accessibility bus, read through AT-SPI. Skipped only where that bus cannot start.
foreach(mode tree boxes)
  add_test(NAME accessibility_${mode}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/accessibility_test.sh ${mode}
            $<TARGET_FILE:rastliny> ${PROJECT_SOURCE_DIR}/examples/catalogue)
  set_tests_properties(accessibility_${mode} PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77)
endforeach()

# The toolkit's side of it, on Qt's offscreen platform: what Qt's accessibility interfaces
# say of the toolkit's controls, without any bus.
rastliny_test(toolkit_accessibility_test SOURCES toolkit_accessibility_test.cpp
  LIBS test_support_modal_boxes UI)

# Under LeakSanitizer: fontconfig, which Qt starts for the first font, and libdbus (the
# accessibility bridge talks D-Bus) keep blocks to the end of the process; not ours to free.
if(RASTLINY_SANITIZE)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/accessibility_lsan.supp
    "leak:libfontconfig.so\nleak:libdbus-1.so\n")
  foreach(t accessibility_tree accessibility_boxes toolkit_accessibility_test_x1
            toolkit_accessibility_test_x2)
    set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT
      "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_BINARY_DIR}/accessibility_lsan.supp")
  endforeach()
endif()
