# From a key to the photo on the screen: the real program under Xvfb, keys through XTest,
# paints through XDamage (bench/key_to_paint.sh runs it). Built where Xlib and the two
# extensions' development files are installed (scripts/install-deps.sh installs them).
find_package(X11)
if(TARGET X11::Xdamage AND TARGET X11::Xtst)
  add_executable(key_to_paint ${CMAKE_CURRENT_LIST_DIR}/key_to_paint.cpp)
  target_include_directories(key_to_paint PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(key_to_paint PRIVATE rastliny_data X11::X11 X11::Xdamage X11::Xtst)
else()
  message(STATUS "key_to_paint left out: the development files of libX11, libXdamage and "
                 "libXtst are missing")
endif()
