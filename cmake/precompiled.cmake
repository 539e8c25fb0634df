# SPDX-License-Identifier: GPL-3.0-or-later
# Precompiled headers. Most units of the toolkit, the forms, the companion and their tests
# are small, and Qt's headers are most of what the compiler reads for them: parsing them
# took 1.6 of toolkit/timer.cpp's 2.2 s. Here they are parsed once per build folder, into one
# precompiled header that every target using Qt Widgets reads (and one more with QtTest and
# GoogleTest for the tests that use those), instead of once per unit. A compile that cannot
# read its precompiled header says so (-Winvalid-pch, an error with RASTLINY_WERROR).
#
# A unit still includes what it uses: the headers below are only read sooner. clang-tidy
# (scripts/tidy.sh) reads each unit without them, so a missing include still fails there.
# RASTLINY_PCH=OFF (cmake/pipeline.cmake) builds without them.
#
# Included from the top CMakeLists.txt after find_package(Qt6); rastliny_precompile() is
# called once every target is defined. The tests' set is made in tests/CMakeLists.txt, since
# QtTest's definitions name the folder of the target compiled with them.

# The headers: those most units include, Qt's and the standard library's that Qt's use.
set(RASTLINY_PCH_QT
    <QAction> <QApplication> <QImage> <QLabel> <QLineEdit> <QListWidget> <QMainWindow> <QMenu>
    <QMenuBar> <QMessageBox> <QPainter> <QPlainTextEdit> <QPointer> <QPushButton> <QScreen>
    <QString> <QTimer> <QWidget> <QWindow> <algorithm> <functional> <memory> <string> <vector>)
set(RASTLINY_PCH_TEST ${RASTLINY_PCH_QT} <QtTest/QTest> <gtest/gtest.h>)

# rastliny_pch_donor(NAME HEADERS... LIBS ...): the target that makes a precompiled header
# of HEADERS, compiled with what linking LIBS brings, for others to read.
function(rastliny_pch_donor name)
  cmake_parse_arguments(D "" "" "HEADERS;LIBS" ${ARGN})
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/cmake/precompiled.cpp)
  target_link_libraries(${name} PRIVATE ${D_LIBS})
  target_precompile_headers(${name} PRIVATE ${D_HEADERS})
endfunction()

# Whether TARGET, or a library of ours it links, links LIBRARY: in OUT, TRUE or FALSE.
function(rastliny_links target library out)
  get_property(known GLOBAL PROPERTY rastliny_links_${target}_${library} SET)
  if(known)
    get_property(answer GLOBAL PROPERTY rastliny_links_${target}_${library})
    set(${out} ${answer} PARENT_SCOPE)
    return()
  endif()
  set(answer FALSE)
  get_target_property(type ${target} TYPE)
  set(links "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(links ${target} LINK_LIBRARIES)
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  foreach(link IN LISTS links interface)
    # $<LINK_ONLY:...> is a static library's private dependency: nothing to compile with.
    if(link STREQUAL library)
      set(answer TRUE)
    elseif(TARGET "${link}" AND NOT link MATCHES "::")
      rastliny_links(${link} ${library} linked)
      if(linked)
        set(answer TRUE)
      endif()
    endif()
    if(answer)
      break()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY rastliny_links_${target}_${library} ${answer})
  set(${out} ${answer} PARENT_SCOPE)
endfunction()

# The targets of FOLDER and of the folders below it, in OUT.
function(rastliny_targets_below folder out)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(sub ${folders})
    rastliny_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Every library and program that compiles with Qt Widgets reads the precompiled Qt headers;
# those that also compile with QtTest and GoogleTest read the tests' set. A target with
# compile options of its own (the fuzz targets' instrumentation) compiles without: a
# precompiled header is only read by a compile with the options of the one that made it.
function(rastliny_precompile)
  if(NOT RASTLINY_PCH)
    return()
  endif()
  rastliny_pch_donor(rastliny_pch_qt HEADERS ${RASTLINY_PCH_QT} LIBS Qt6::Widgets)
  # GCC 12 at -O2 takes the std::string concatenations of these units for writes out of
  # bounds (-Warray-bounds) when the headers come precompiled, never when it parses them:
  # these units parse them.
  set_source_files_properties(${PROJECT_SOURCE_DIR}/katalog/thumbnail.cpp
    TARGET_DIRECTORY rastliny_katalog PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  if(RASTLINY_TESTS)
    set_source_files_properties(${PROJECT_SOURCE_DIR}/tests/toolkit_controls_test.cpp
      TARGET_DIRECTORY toolkit_controls_test PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
  get_target_property(common rastliny_pch_qt COMPILE_OPTIONS)
  rastliny_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$"
       OR NOT options STREQUAL common OR target MATCHES "^rastliny_pch_")
      continue()
    endif()
    rastliny_links(${target} Qt6::Widgets widgets)
    if(NOT widgets)
      continue()
    endif()
    rastliny_links(${target} Qt6::Test qt_test)
    rastliny_links(${target} GTest::gtest gtest)
    if(qt_test AND gtest AND TARGET rastliny_pch_test)
      get_target_property(folder ${target} BINARY_DIR)
      if(folder STREQUAL "${PROJECT_BINARY_DIR}/tests")
        target_precompile_headers(${target} REUSE_FROM rastliny_pch_test)
      endif()
    elseif(NOT qt_test)
      target_precompile_headers(${target} REUSE_FROM rastliny_pch_qt)
    endif()
  endforeach()
endfunction()
