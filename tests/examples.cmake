# The sample catalogue (examples/): its source reader, and that the committed Zoznam and
# photos agree with plants.txt.
rastliny_test(examples_catalogue_source_test
  SOURCES examples_catalogue_source_test.cpp
  LIBS catalogue_source)

add_test(NAME examples_catalogue
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/examples_catalogue.sh
          $<TARGET_FILE:make_catalogue> ${PROJECT_SOURCE_DIR}/examples
          ${CMAKE_CURRENT_BINARY_DIR}/examples_catalogue)
set_tests_properties(examples_catalogue PROPERTIES TIMEOUT 120)

add_test(NAME examples_make_catalogue_cli
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/examples_make_catalogue_cli.sh
          $<TARGET_FILE:make_catalogue> ${CMAKE_CURRENT_BINARY_DIR}/examples_make_catalogue_cli)
