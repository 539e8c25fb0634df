# A long random session of user actions on the real forms, checked after every step against
# the test's own model of the table. RASTLINY_SEED and RASTLINY_STEPS in the environment choose
# another session; each scale factor plays a session of its own.
rastliny_test(random_session_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/random_session_test.cpp
  LIBS test_support_program_fixture test_support_modal_boxes UI)
set_property(TEST random_session_test_x2 APPEND PROPERTY ENVIRONMENT "RASTLINY_SEED=7")

if(RASTLINY_SANITIZE)
  # Every step costs about thirty times as much here, so the session is shorter.
  target_compile_definitions(random_session_test PRIVATE RANDOM_SESSION_STEPS=800)
  # Under LeakSanitizer: fontconfig, which Qt starts for the first font, keeps two blocks to
  # the end of the process; they are not ours to free.
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/random_session_lsan.supp "leak:libfontconfig.so\n")
  foreach(scale 1 2)
    set_property(TEST random_session_test_x${scale} APPEND PROPERTY ENVIRONMENT
      "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_BINARY_DIR}/random_session_lsan.supp")
  endforeach()
endif()
