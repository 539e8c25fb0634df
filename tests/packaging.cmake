# The program on a Linux desktop: its desktop entry and AppStream data pass the freedesktop
# validators, the install puts everything in its place, the launcher makes and reuses the
# catalogue folder, Qt's texts are Slovak, and no display gives one line; with
# RASTLINY_PACKAGE_TEST the Debian package is built, installed, started and removed.
add_test(NAME packaging_desktop_entry
  COMMAND desktop-file-validate ${PROJECT_SOURCE_DIR}/packaging/local.rastliny.Rastliny.desktop)
add_test(NAME packaging_metainfo
  COMMAND appstreamcli validate --no-net
          ${PROJECT_SOURCE_DIR}/packaging/local.rastliny.Rastliny.metainfo.xml)

add_test(NAME packaging_install
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install_test.sh ${PROJECT_BINARY_DIR}
          ${PROJECT_SOURCE_DIR})
set_tests_properties(packaging_install PROPERTIES TIMEOUT 300)

add_test(NAME launcher
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/launcher_test.sh ${PROJECT_BINARY_DIR}
          ${PROJECT_SOURCE_DIR})
set_tests_properties(launcher PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)

rastliny_test(desktop_test SOURCES desktop_test.cpp
  LIBS rastliny_desktop test_support_modal_boxes UI)

add_test(NAME no_display
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/no_display_test.sh $<TARGET_FILE:rastliny>)
set_tests_properties(no_display PROPERTIES TIMEOUT 60)

if(RASTLINY_PACKAGE_TEST)
  add_test(NAME package
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package_test.sh ${PROJECT_BINARY_DIR})
  # Installing a package into the system: one at a time, and after the staged installs.
  set_tests_properties(package PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
endif()
