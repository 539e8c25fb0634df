#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The test command. Installs what is missing, checks the formatting and the shell scripts,
# builds everything with warnings as errors and runs every test: once in the ordinary build
# (which also builds the Debian package, installs it into this system, starts it and removes
# it again), clang-tidy on the changed files, once more in the AddressSanitizer +
# UndefinedBehaviorSanitizer build, the tests of the picture's threads once more built with
# ThreadSanitizer; then the fuzz targets for a minute each (scripts/fuzz.sh). While one
# round's tests run, the later rounds' builds go on at the lowest priority.
#
#   bash scripts/test.sh           all of it: what CI runs
#   bash scripts/test.sh --quick   the edit-build-test loop: the gates, the ordinary build and
#                                  its tests; no clang-tidy, no sanitizer rounds, no fuzzing
#   bash scripts/test.sh --load    (with or without --quick) the same under a CPU load of twice
#                                  the cores (stress-ng), to see that no test leans on a quiet
#                                  machine; the load is stopped when the command ends
#
# RASTLINY_SKIP_SANITIZE=1 leaves out the sanitizer round, RASTLINY_SKIP_TSAN=1 the thread
# round, RASTLINY_SKIP_FUZZ=1 the fuzzers.
# Each round is one function below; the time of each is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
load=0
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    --load) load=1 ;;
    *)
      echo "usage: test.sh [--quick] [--load]" >&2
      exit 2
      ;;
  esac
done

jobs=$(nproc)

# The tests that mostly wait (for an X server, a window manager, a package install) carry the
# CTest label "waits" and take one of twice as many slots as there are cores; every other test
# takes two slots (PROCESSORS 2, tests/CMakeLists.txt). So as many busy tests run at once as
# there are cores, and waiting ones fill the time they leave idle.
run_tests() {  # build folder, environment settings (NAME=value), then ctest's own arguments
  local build=$1 settings=()
  shift
  while (($#)) && [[ $1 == *=* && $1 != -* ]]; do
    settings+=("$1")
    shift
  done
  env "${settings[@]}" ctest --test-dir "$build" --output-on-failure -j "$((2 * jobs))" "$@"
}

deps() { bash scripts/install-deps.sh; }

# The gates, each where its tool is installed: the C++ sources formatted as .clang-format
# says, the shell scripts clean of shellcheck's findings.
gates() {
  bash scripts/format.sh
  bash scripts/shellcheck.sh
}

# Every build here has line tables as its debug information (-g1): enough for a stack trace
# or a sanitizer's report with functions, files and lines (inlined calls too), and much less
# for the compiler and the linker to write than the full -g of a debugging session.
release_flags="-O2 -g1 -DNDEBUG"

ordinary_round() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTLINY_TESTS=ON \
    -DRASTLINY_PACKAGE_TEST=ON -DRASTLINY_WERROR=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$release_flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$release_flags"
  cmake --build build -j "$jobs"
  build_ahead_of ordinary
  run_tests build
}

# Static checks on the program's own code, where clang-tidy is installed; only the files
# changed since they were last found clean.
tidy_round() { bash scripts/tidy.sh build; }

sanitizer_build() {
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRASTLINY_SANITIZE=ON \
    -DRASTLINY_BENCH=OFF -DRASTLINY_WERROR=ON -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
  cmake --build build-sanitize -j "$jobs"
}
sanitizer_round() {
  stop_ahead
  sanitizer_build
  build_ahead_of sanitizer
  run_tests build-sanitize ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1
}

# The picture's worker thread and its hand-offs under ThreadSanitizer: only the tests that
# drive the picture are built and run; tests/tsan.supp names only libraries not built with it.
tsan_tests=(picture_test decode_planner_test record_display_test menu_commands_test
  random_session_test)
thread_build() {
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTLINY_TSAN=ON \
    -DRASTLINY_BENCH=OFF -DRASTLINY_WERROR=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$release_flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$release_flags"
  cmake --build build-tsan -j "$jobs" --target "${tsan_tests[@]}"
}
thread_round() {
  stop_ahead
  thread_build
  build_ahead_of thread
  # The tests' unprivileged children read the suppressions too: a copy they can reach, since
  # the checkout may sit in a folder only root can enter (removed when the command ends).
  tsan_supp=$(mktemp /tmp/rastliny-tsan-XXXXXX.supp)
  install -m 644 tests/tsan.supp "$tsan_supp"
  run_tests build-tsan \
    TSAN_OPTIONS="suppressions=$tsan_supp:halt_on_error=1:second_deadlock_stack=1" \
    -R "^($(IFS='|'; echo "${tsan_tests[*]}"))(_x[12])?\$"
}

# The fuzz targets, a short fixed time each, where clang and its libFuzzer are installed.
have_fuzzer() {
  command -v clang++ >/dev/null &&
    [[ $(clang++ -print-file-name="libclang_rt.fuzzer-$(uname -m).a") == /* ]]
}
fuzz_build() { ! have_fuzzer || RASTLINY_WERROR=ON bash scripts/fuzz.sh --build-only; }
fuzz_round() {
  stop_ahead
  if have_fuzzer; then
    RASTLINY_WERROR=ON bash scripts/fuzz.sh
  else
    echo "fuzz: clang's libFuzzer is not installed; fuzzing skipped"
  fi
}

# While a round's tests (or clang-tidy) run, the builds of the rounds after it go on in the
# background at the lowest priority (nice 19): many tests wait for an X server, a window
# manager or a program and leave part of the cores idle, and the builds take only that. Each
# round first stops them (their whole process group) and finishes its own build in the
# foreground, at the tests' priority; ninja picks up where the background left off. Their
# output goes to build/ahead.log; a failure shows again in the foreground build.
# (clang-tidy in the background as well was tried: the same idle time, taken by other work,
# and the tests beside it slower; the whole command no quicker.)
built_rounds=(ordinary) # the rounds with a build (X_build) of their own, in their order
ahead_pid=
build_ahead_of() {
  local builds=() name seen=0
  for name in "${built_rounds[@]}"; do
    ((seen)) && builds+=("$name")
    [ "$name" = "$1" ] && seen=1
  done
  ((${#builds[@]})) || return 0
  set -m
  (
    renice -n 19 -p "$BASHPID" >/dev/null
    for name in "${builds[@]}"; do "${name}_build" || exit 1; done
  ) </dev/null >>build/ahead.log 2>&1 &
  ahead_pid=$!
  set +m
}
stop_ahead() {
  [ -n "$ahead_pid" ] || return 0
  kill -TERM -- "-$ahead_pid" 2>/dev/null || true
  wait "$ahead_pid" 2>/dev/null || true
  ahead_pid=
}

# A CPU load of twice the cores, for the whole command: stress-ng's workers at the tests'
# own priority, stopped by the pid of stress-ng (which stops its workers) when the command
# ends. Its own time limit ends it should this script be killed outright.
load_pid=
start_load() {
  command -v stress-ng >/dev/null || {
    echo "test.sh --load needs stress-ng (scripts/install-deps.sh installs it)" >&2
    exit 1
  }
  stress-ng --cpu "$((2 * jobs))" --timeout 3h --quiet &
  load_pid=$!
  echo "load: stress-ng --cpu $((2 * jobs)) (pid $load_pid) on $jobs cores"
}
stop_load() {
  [ -n "$load_pid" ] || return 0
  kill "$load_pid" 2>/dev/null || true
  wait "$load_pid" 2>/dev/null || true
  load_pid=
}

# Every round's time, printed when the command ends, however it ends: a round that fails
# ends the command, and its line says so.
times=()
tsan_supp=
current= # the round running now, and when it started
current_start=0
report() {
  local status=$?
  stop_ahead
  [ -z "$tsan_supp" ] || rm -f "$tsan_supp"
  stop_load
  if [ -n "$current" ]; then
    times+=("$current $((SECONDS - current_start)) s: FAILED (status $status)")
    ((status)) || status=1
  fi
  ((${#times[@]})) && printf 'test.sh: %s\n' "${times[@]}"
  exit "$status"
}
trap report EXIT

# round NAME FUNCTION: runs the round and keeps its time.
round() {
  local line
  current=$1 current_start=$SECONDS
  "$2"
  line="$1 $((SECONDS - current_start)) s"
  [ -z "$load_pid" ] || line+=", load average $(cut -d' ' -f1-3 /proc/loadavg)"
  times+=("$line")
  current=
}

if ((!quick)); then
  [ "${RASTLINY_SKIP_SANITIZE:-0}" = 1 ] || built_rounds+=(sanitizer)
  [ "${RASTLINY_SKIP_TSAN:-0}" = 1 ] || built_rounds+=(thread)
  [ "${RASTLINY_SKIP_FUZZ:-0}" = 1 ] || built_rounds+=(fuzz)
fi

round install-deps deps
((load)) && start_load
round gates gates
round ordinary ordinary_round
if ((!quick)); then
  round tidy tidy_round # the builds ahead go on beside it
  for name in "${built_rounds[@]:1}"; do round "$name" "${name}_round"; done
fi
