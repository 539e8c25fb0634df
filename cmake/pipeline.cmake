# SPDX-License-Identifier: GPL-3.0-or-later
# How the tree is built quickly and kept strict:
# - RASTLINY_WERROR turns every compiler warning into an error, in every build type.
# Included from the top CMakeLists.txt after the warning options and before any target.

option(RASTLINY_WERROR "Make every compiler warning an error, in every build type" OFF)
if(RASTLINY_WERROR)
  add_compile_options(-Werror)
endif()
