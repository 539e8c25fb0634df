# A long random session of user actions on the real forms, checked after every step against
# the test's own model of the table. RASTLINY_SEED and RASTLINY_STEPS in the environment choose
# another session; each scale factor runs a session of its own.
rastliny_test(random_session_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/random_session_test.cpp
  LIBS test_support_program_fixture test_support_modal_boxes UI)
set_property(TEST random_session_test_x2 APPEND PROPERTY ENVIRONMENT "RASTLINY_SEED=7")
