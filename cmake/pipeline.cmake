# SPDX-License-Identifier: GPL-3.0-or-later
# How the tree is built quickly and kept strict:
# - RASTLINY_WERROR turns every compiler warning into an error, in every build type;
# - compilers run through ccache where it is installed (RASTLINY_CCACHE);
# - Qt's headers are parsed once per build folder (RASTLINY_PCH, cmake/precompiled.cmake).
# Included from the top CMakeLists.txt after the warning options and before any target.

option(RASTLINY_WERROR "Make every compiler warning an error, in every build type" OFF)
if(RASTLINY_WERROR)
  add_compile_options(-Werror)
endif()

option(RASTLINY_PCH "Parse Qt's headers once per build folder (precompiled headers)" ON)

# ccache keeps its objects in the user's own cache (ccache's default, ~/.cache/ccache, or
# CCACHE_DIR), not in the build folder: a build folder made anew, or a fresh clone in the same
# place (the debug information names the folder, so ccache keeps clones in different places
# apart), then finds what an earlier build compiled, while a cache inside the build folder
# would go with it. Where the user's cache cannot be written (no home, a read-only one) the
# cache is made in the build folder instead.
option(RASTLINY_CCACHE "Compile through ccache where it is installed" ON)
find_program(RASTLINY_CCACHE_PROGRAM ccache)
if(RASTLINY_CCACHE AND RASTLINY_CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  execute_process(COMMAND ${RASTLINY_CCACHE_PROGRAM} --get-config cache_dir
                  OUTPUT_VARIABLE ccache_dir OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE ccache_result ERROR_QUIET)
  set(ccache_writable FALSE)
  if(ccache_result EQUAL 0 AND ccache_dir)
    execute_process(COMMAND ${CMAKE_COMMAND} -E make_directory "${ccache_dir}"
                    COMMAND ${CMAKE_COMMAND} -E touch "${ccache_dir}/.rastliny-probe"
                    RESULTS_VARIABLE probe_results OUTPUT_QUIET ERROR_QUIET)
    if(probe_results STREQUAL "0;0")
      file(REMOVE "${ccache_dir}/.rastliny-probe")
      set(ccache_writable TRUE)
    endif()
  endif()
  set(settings "")
  if(NOT ccache_writable)
    set(ccache_dir "${CMAKE_BINARY_DIR}/ccache")
    list(APPEND settings "CCACHE_DIR=${ccache_dir}")
  endif()
  # A compile that reads a precompiled header is cached only with these two relaxed: ccache
  # then trusts the header's own macros and the absence of __DATE__ and __TIME__, which
  # nothing here uses (the builds are reproducible).
  if(RASTLINY_PCH)
    list(APPEND settings "CCACHE_SLOPPINESS=pch_defines,time_macros")
  endif()
  if(settings)
    set(launcher ${CMAKE_COMMAND} -E env ${settings} ${RASTLINY_CCACHE_PROGRAM})
  else()
    set(launcher ${RASTLINY_CCACHE_PROGRAM})
  endif()
  message(STATUS "Compiling through ccache, cache in ${ccache_dir}")
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()
