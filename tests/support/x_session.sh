# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# What the shell tests share; sourced, not run:
#
#   source "$(dirname "$0")/support/x_session.sh"
#   need_tools Xvfb xdotool        # skips the test (status 77) naming the first one missing
#   make_work rastliny-e2e [keep]  # $work: a fresh folder, removed on exit; with "keep" it is
#                                  # kept when the test fails, and its path printed
#   start_x [WIDTHxHEIGHT]         # an X server on a display nobody uses; exports DISPLAY
#   stop_on_exit "$pid"            # the process is stopped on exit, before the X server
#   wait_for SECONDS COMMAND...    # true as soon as COMMAND succeeds, false at the deadline
#   limit SECONDS COMMAND...       # COMMAND, stopped at the deadline (as timeout(1) does)
#   geometry WINDOW                # "x y width height" of a window on the screen
#   fail MESSAGE                   # prints "FAIL: MESSAGE", runs on_failure if the test
#                                  # defines it, exits with 1
#   fault MESSAGE                  # prints "FAIL: MESSAGE" and goes on, for a test that
#   end_if_faults                  # reports every fault it finds; exits with 1 after any
#
# Deadlines are limits for a slow, busy machine, never expectations: a wait ends as soon as
# its condition holds. Each is given in seconds fit for the ordinary build on a loaded machine
# and multiplied by the build's time factor, RASTLINY_TIME_FACTOR, which tests/CMakeLists.txt
# sets for every test (larger in the sanitizer build, where the program is several times
# slower and checks its memory for leaks as it ends).
#
# On exit the processes are stopped by their ids, last started first; then on_exit runs if
# the test defines it (a failure there fails the test); then the X server is stopped and the
# folder removed. All of it holds in a script run with `set -e` as well.

set -uo pipefail

time_factor=${RASTLINY_TIME_FACTOR:-1}
[[ $time_factor =~ ^[1-9][0-9]*$ ]] || time_factor=1

work=
keep_work=0
x_pid=
stop_pids=()

fail() {
  echo "FAIL: $*"
  if declare -F on_failure >/dev/null; then on_failure; fi
  exit 1
}

faults=0
fault() {
  echo "FAIL: $*"
  faults=$((faults + 1))
}
end_if_faults() {
  ((faults == 0)) && return 0
  echo "$faults check(s) failed"
  exit 1
}

need_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIP: $tool is not installed (scripts/install-deps.sh installs it)"
      exit 77
    fi
  done
}

stop_on_exit() { stop_pids+=("$1"); }

process_ended() { ! kill -0 "$1" 2>/dev/null; }

# Stops a process: TERM, then KILL if it is still there after 5 s times the time factor (some
# window managers take TERM as a request to restart). A process already gone is fine, whatever its status: under
# `set -e` a failing wait here would end the clean-up before the X server is stopped.
stop_process() {
  local pid=$1 _
  kill "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; return 0; }
  wait_for 5 process_ended "$pid" || true
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

x_session_cleanup() {
  local status=$? i pid
  for ((i = ${#stop_pids[@]} - 1; i >= 0; --i)); do
    stop_process "${stop_pids[i]}"
  done
  if declare -F on_exit >/dev/null && ! on_exit; then status=1; fi
  if [ -n "$x_pid" ]; then stop_process "$x_pid"; fi
  if [ -n "$work" ]; then
    if [ "$status" -ne 0 ] && [ "$keep_work" -eq 1 ]; then
      echo "kept for inspection: $work"
    else
      rm -rf "$work"
    fi
  fi
  exit "$status"
}
trap x_session_cleanup EXIT

make_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX") || fail "cannot make a temporary folder"
  [ "${2:-}" = keep ] && keep_work=1
  return 0
}

wait_for() {
  local deadline=$((SECONDS + $1 * time_factor))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

limit() {
  local seconds=$1
  shift
  timeout "$((seconds * time_factor))" "$@"
}

geometry() {
  limit 5 xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
    /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}

x_answers() { limit 2 xdotool getdisplaygeometry >/dev/null 2>&1; }

# The X server takes the first free display number itself and writes it to a descriptor, so
# that tests running side by side never share a display (nor what lives on it, such as the
# accessibility bus address on its root window). -noreset keeps a keyboard layout set with
# setxkbmap: the server would otherwise reset its keyboard when its only client disconnects.
start_x() {
  local number="$work/x-display"
  Xvfb -displayfd 3 -screen 0 "${1:-1366x768}x24" -nolisten tcp -noreset 3>"$number" \
    >"$work/xvfb.log" 2>&1 &
  x_pid=$!
  wait_for 10 test -s "$number" || true
  local display
  display=$(tr -dc 0-9 <"$number")
  if [ -z "$display" ] || ! kill -0 "$x_pid" 2>/dev/null; then
    fail "no X server could be started: $(cat "$work/xvfb.log")"
  fi
  export DISPLAY=":$display"
  wait_for 10 x_answers || fail "the X server on $DISPLAY does not answer"
  rm -f "$number"
}
