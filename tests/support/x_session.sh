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
#   x_ask QUESTION...              # a question about the X server's windows (below); true
#                                  # with the answer in $x_reply, false where there is none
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
# A wait polls its condition without starting a process for each look: between two looks it
# sleeps in x_probe until something changes on the screen (or 50 ms pass), or in the shell's
# own read -t, and the questions about windows go to x_probe, which answers in the shell's
# coprocess (x_ask, below).
#
# On exit the processes are stopped by their ids, last started first; then on_exit runs if
# the test defines it (a failure there fails the test); then x_probe and the X server are
# stopped and the folder removed. All of it holds in a script run with `set -e` as well.

set -uo pipefail

time_factor=${RASTLINY_TIME_FACTOR:-1}
[[ $time_factor =~ ^[1-9][0-9]*$ ]] || time_factor=1

work=
keep_work=0
x_pid=
stop_pids=()
# A descriptor nothing is ever written to: read -t on it is a sleep without a process.
exec {x_never}<> <(:)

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
  x_probe_stop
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
    x_ask idle 50 || true
  done
}

limit() {
  local seconds=$1
  shift
  timeout "$((seconds * time_factor))" "$@"
}

geometry() { x_ask geometry "$1" && echo "$x_reply"; }

x_answers() { x_ask ping; }

# Whether the X server started last has written its display's number to $1, or has ended.
x_server_started() { [ -s "$1" ] || ! kill -0 "$x_pid" 2>/dev/null; }

# --- Questions about the X server's windows --------------------------------------------------
# x_probe (tests/support/x_probe.cpp, built with the tests; the build names it in
# RASTLINY_X_PROBE) runs beside the test as its coprocess, one for the X server start_x
# starts, and answers each question with a line. x_ask QUESTION... sets x_reply to the answer
# and is true, or is false where there is none (no such window or property, a window gone
# meanwhile). Window ids are decimal in answers, as xdotool gives them.
#   search name|class RE  the visible windows whose name (WM_CLASS class) matches the extended
#                         regular expression RE, as xdotool search --onlyvisible --name
#                         (--class) lists them; "" where there is none
#   focus                 the window with the keyboard, as xdotool getwindowfocus says
#   prop WINDOW|root NAME a property's values: atoms by name, numbers and windows in decimal,
#                         text as it is; false where the window does not have it
#   viewable WINDOW       yes or no: mapped, its ancestors too (xwininfo's IsViewable)
#   geometry WINDOW       x y width height on the screen, as xwininfo's
#   frame WINDOW          its ancestor that is a child of the root (the manager's frame)
#   idle MS               returns once something changed on the screen, or after MS ms
#   ping                  true once the X server answers
# Without x_probe (a script run outside the build), on another display than x_probe's (a
# DISPLAY=... before the call) and where the coprocess is out of reach (a pipeline, a
# background job, a ( ) subshell: a $( ) has it), the same questions go to xdotool, xprop
# and xwininfo, a process or two each.
x_probe_pid=
x_probe_display=
x_probe_in=
x_probe_out=
x_reply=

# Starts x_probe on display $1 (by default $DISPLAY), in place of one that runs.
x_probe_start() {
  x_probe_stop
  local tool=${RASTLINY_X_PROBE:-} display=${1:-$DISPLAY}
  [ -n "$tool" ] && [ -x "$tool" ] || return 0
  coproc X_PROBE { DISPLAY=$display exec "$tool"; }
  # shellcheck disable=SC2153 # bash names the coprocess's id so
  x_probe_pid=$X_PROBE_PID
  x_probe_out=${X_PROBE[0]}
  x_probe_in=${X_PROBE[1]}
  x_probe_display=$display
}

x_probe_stop() {
  [ -n "$x_probe_pid" ] || return 0
  local pid=$x_probe_pid
  x_probe_pid=
  x_probe_display=
  stop_process "$pid"
}

x_ask() {
  x_reply=
  if [ -n "$x_probe_pid" ] && [ "${DISPLAY:-}" = "$x_probe_display" ] &&
    [ -p "/dev/fd/$x_probe_in" ]; then
    # (Written with SIGPIPE ignored: to an x_probe that has ended, the question fails instead
    # of ending the script.)
    local asked=0
    trap '' PIPE
    { printf '%s\n' "$*" >&"$x_probe_in"; } 2>/dev/null && asked=1
    trap - PIPE
    if ((asked == 0)) || ! read -r -t "$((10 * time_factor))" -u "$x_probe_out" x_reply; then
      echo "note: x_probe did not answer '$*'; xdotool, xprop and xwininfo answer from here on" >&2
      kill "$x_probe_pid" 2>/dev/null
      x_probe_pid=
      x_ask_by_commands "$@"
      return
    fi
    case $x_reply in
      =) x_reply= ;;
      "= "*) x_reply=${x_reply#= } ;;
      *) x_reply= && return 1 ;;
    esac
    return 0
  fi
  x_ask_by_commands "$@"
}

# The same answers from xdotool, xprop and xwininfo.
x_ask_by_commands() {
  local question=$1 out
  shift
  x_reply=
  case $question in
    ping) limit 2 xdotool getdisplaygeometry >/dev/null 2>&1 ;;
    idle)
      printf -v out '%d.%03d' $(($1 / 1000)) $(($1 % 1000))
      read -r -t "$out" -u "$x_never" _ || true
      ;;
    search)
      local kind=$1
      shift
      out=$(limit 5 xdotool search --onlyvisible "--$kind" "$*" 2>/dev/null)
      x_reply=${out//$'\n'/ }
      ;;
    focus)
      x_reply=$(limit 2 xdotool getwindowfocus 2>/dev/null)
      [ -n "$x_reply" ]
      ;;
    viewable)
      out=$(limit 5 xwininfo -id "$1" 2>/dev/null) || return 1
      x_reply=no
      [[ $out == *"Map State: IsViewable"* ]] && x_reply=yes
      return 0
      ;;
    geometry)
      x_reply=$(limit 5 xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/{x=$4}
        /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{if (h != "") print x, y, w, h}')
      [ -n "$x_reply" ]
      ;;
    frame)
      local w=$1 parent root
      root=$(limit 5 xwininfo -root | awk '/Window id/{print $4}')
      while :; do
        parent=$(limit 5 xwininfo -id "$w" -tree 2>/dev/null | awk '/Parent window id/{print $4}')
        [ -n "$parent" ] || return 1
        [ "$parent" = "$root" ] && break
        w=$parent
      done
      x_reply=$((w))
      ;;
    prop)
      local where=(-id "$1") format=32c
      [ "$1" = root ] && where=(-root)
      case $2 in
        _NET_WM_STATE | _NET_WM_ALLOWED_ACTIONS | _NET_WM_WINDOW_TYPE) format=32a ;;
        WM_CLASS | WM_NAME | _NET_WM_NAME) format=8s ;;
      esac
      # shellcheck disable=SC2016 # xprop's own $0
      out=$(limit 5 xprop "${where[@]}" -notype -f "$2" "$format" ' $0+' "$2" 2>/dev/null) ||
        return 1
      [ "$out" = "$2" ] && return 0
      [[ $out == "$2 "* ]] || return 1 # "NAME:  not found."
      out=${out#"$2" }
      out=${out//,/}
      [ "$format" = 8s ] && out=${out//\"/}
      x_reply=$out
      ;;
    *) return 1 ;;
  esac
}

# The X server takes the first free display number itself and writes it to a descriptor, so
# that tests running side by side never share a display (nor what lives on it, such as the
# accessibility bus address on its root window). -noreset keeps a keyboard layout set with
# setxkbmap: the server would otherwise reset its keyboard when its only client disconnects.
# A server that ends before it has a display (seen on a machine busy with many X servers
# starting at once) is started again, three tries in all; one still starting is given 30 s.
start_x() {
  local number="$work/x-display" display='' try
  for try in 1 2 3; do
    rm -f "$number"
    Xvfb -displayfd 3 -screen 0 "${1:-1366x768}x24" -nolisten tcp -noreset 3>"$number" \
      >"$work/xvfb.log" 2>&1 &
    x_pid=$!
    wait_for 30 x_server_started "$number" || true
    display=$(tr -dc 0-9 <"$number")
    [ -n "$display" ] && kill -0 "$x_pid" 2>/dev/null && break
    echo "note: the X server did not start (try $try of 3): $(grep -v '^_XSERVTrans' "$work/xvfb.log" | tail -n 5)"
    stop_process "$x_pid"
    x_pid='' display=''
  done
  if [ -z "$display" ]; then
    fail "no X server could be started: $(cat "$work/xvfb.log")"
  fi
  export DISPLAY=":$display"
  x_probe_start "$DISPLAY"
  wait_for 10 x_answers || fail "the X server on $DISPLAY does not answer"
  rm -f "$number"
}
