# Plant data: loading, sorting and saving a full table, each beside its floor.
add_executable(plant_table_bench ${CMAKE_CURRENT_LIST_DIR}/plant_table_bench.cpp)
target_include_directories(plant_table_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(plant_table_bench PRIVATE rastliny_data benchmark::benchmark)
