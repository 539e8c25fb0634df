# Loading a photo into the main window's picture: our scaled decode beside a full-size decode
# and Qt's two ways, revisits of kept pictures, and the resident size while browsing. The
# photos are made at start with cjpeg.
add_executable(picture_bench ${CMAKE_CURRENT_LIST_DIR}/picture_bench.cpp)
target_include_directories(picture_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(picture_bench PRIVATE rastliny_toolkit benchmark::benchmark)
