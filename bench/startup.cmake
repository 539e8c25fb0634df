# The program's start to its first paint with a full catalogue, beside a bare Qt program that
# builds the same widgets and does the same work on the data: bench/startup_compare.sh runs
# both.
add_executable(startup_program ${CMAKE_CURRENT_LIST_DIR}/startup_program.cpp)
target_include_directories(startup_program PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(startup_program PRIVATE rastliny_forms)
add_executable(startup_bare ${CMAKE_CURRENT_LIST_DIR}/startup_bare.cpp)
target_include_directories(startup_bare PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(startup_bare PRIVATE rastliny_data Qt6::Widgets)
add_executable(make_bench_catalogue ${CMAKE_CURRENT_LIST_DIR}/make_bench_catalogue.cpp)
target_include_directories(make_bench_catalogue PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(make_bench_catalogue PRIVATE rastliny_data)
