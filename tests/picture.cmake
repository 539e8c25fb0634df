# The picture control and its JPEG decoder. The JPEG files are made at test time with cjpeg
# (tests/fixtures/jpeg_fixtures.h).
rastliny_test(jpeg_decoder_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jpeg_decoder_test.cpp
  LIBS rastliny_toolkit)
rastliny_test(picture_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_test.cpp
  LIBS rastliny_toolkit test_support_modal_boxes Qt6::Test
  UI)
