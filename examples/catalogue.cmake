# SPDX-License-Identifier: GPL-3.0-or-later
# make_catalogue: builds catalogue/Zoznam from plants.txt (see README.md in this folder).
add_library(catalogue_source STATIC ${CMAKE_CURRENT_LIST_DIR}/catalogue_source.cpp)
rastliny_headers(catalogue_source examples)
target_link_libraries(catalogue_source PUBLIC rastliny_data rastliny_base)

add_executable(make_catalogue ${CMAKE_CURRENT_LIST_DIR}/make_catalogue.cpp)
target_link_libraries(make_catalogue PRIVATE catalogue_source)
