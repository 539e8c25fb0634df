# SPDX-License-Identifier: GPL-3.0-or-later
# How the programs are built to be given to people:
# - hardened as Debian builds its own packages: fortified calls of the C library
#   (_FORTIFY_SOURCE=2, which needs the optimiser: not in a Debug build), the stack protector
#   on every function with an array or an address taken (-fstack-protector-strong), position-
#   independent executables, and the relocations read-only after the start (-z relro -z now).
#   Not in the sanitizer (AddressSanitizer, ThreadSanitizer) and fuzzing builds, whose
#   run-time libraries replace the same calls with their own checking;
# - reproducible: the source and build folders are written into nothing the compiler makes
#   (-ffile-prefix-map), so two builds from the same sources in different places give the
#   same programs; the package's dates come from SOURCE_DATE_EPOCH (packaging/).
# Included from the top CMakeLists.txt before any target.

option(RASTLINY_HARDENING "Build with Debian's hardening flags (not with a sanitizer)" ON)
if(RASTLINY_HARDENING AND NOT RASTLINY_SANITIZE AND NOT RASTLINY_TSAN AND NOT RASTLINY_FUZZ)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                      $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>
                      -fstack-protector-strong)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
  add_link_options(LINKER:-z,relro,-z,now)
endif()

# The build folder's map last, so that it wins for a build folder inside the source tree:
# GCC uses the last map that fits.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
# Nor how the compiler was called: ccache adds an option of its own to a compile that reads a
# precompiled header (-fpch-preprocess), which would otherwise be recorded in the debug
# information, and so in the programs' build ids.
add_compile_options(-gno-record-gcc-switches)
