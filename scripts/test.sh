#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, checks the formatting and the shell scripts, builds everything
# with warnings as errors and runs every test: once in the ordinary build, once in the
# AddressSanitizer + UndefinedBehaviorSanitizer build.
# RASTLINY_SKIP_SANITIZE=1 leaves out the second. Then the tests of the picture's threads
# (the picture, the planner, the record display, the menu, the random session) run once more
# built with ThreadSanitizer; RASTLINY_SKIP_TSAN=1 leaves that out. The ordinary build also
# tests the Debian
# package: it is built, installed into this system, started and removed again.
# Then the fuzz targets run for a minute each (scripts/fuzz.sh); RASTLINY_SKIP_FUZZ=1 leaves
# them out.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)

# The gates, each where its tool is installed: the C++ sources formatted as .clang-format
# says, the shell scripts clean of shellcheck's findings.
bash scripts/format.sh
bash scripts/shellcheck.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTLINY_TESTS=ON \
  -DRASTLINY_PACKAGE_TEST=ON -DRASTLINY_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# Static checks on the program's own code, where clang-tidy is installed; only the files
# changed since they were last found clean.
bash scripts/tidy.sh build

if [ "${RASTLINY_SKIP_SANITIZE:-0}" != 1 ]; then
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRASTLINY_SANITIZE=ON \
    -DRASTLINY_BENCH=OFF -DRASTLINY_WERROR=ON
  cmake --build build-sanitize -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
fi

# The picture's worker thread and its hand-offs under ThreadSanitizer: only the tests that
# drive the picture are built and run; tests/tsan.supp names only libraries not built with it.
if [ "${RASTLINY_SKIP_TSAN:-0}" != 1 ]; then
  tsan_tests=(picture_test decode_planner_test record_display_test menu_commands_test
    random_session_test)
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTLINY_TSAN=ON \
    -DRASTLINY_BENCH=OFF -DRASTLINY_WERROR=ON
  cmake --build build-tsan -j "$jobs" --target "${tsan_tests[@]}"
  TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1" \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
    -R "^($(IFS='|'; echo "${tsan_tests[*]}"))(_x[12])?\$"
fi

# The fuzz targets, a short fixed time each, where clang and its libFuzzer are installed.
if [ "${RASTLINY_SKIP_FUZZ:-0}" != 1 ] && command -v clang++ >/dev/null &&
  [[ $(clang++ -print-file-name="libclang_rt.fuzzer-$(uname -m).a") == /* ]]; then
  RASTLINY_WERROR=ON bash scripts/fuzz.sh
fi
