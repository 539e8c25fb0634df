# rastliny-csv: the CSV text as a table of cases, and the command on real files.
rastliny_test(csv_test SOURCES csv_test.cpp LIBS rastliny_csv)

add_test(NAME csv_tool
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/csv_tool_test.sh $<TARGET_FILE:rastliny-csv>
          ${PROJECT_SOURCE_DIR}/examples/catalogue/Zoznam)
set_tests_properties(csv_tool PROPERTIES TIMEOUT 120)
