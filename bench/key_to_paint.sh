#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# From a key to the photo on the screen: the program under Xvfb with a Slovak keyboard, in a
# catalogue of 47 plants with 12-megapixel photos, in a second catalogue a key 50 ms after
# selecting a 100-megapixel progressive photo, and in two of 1000 plants, one with a photo each
# ("full"), one with photos of the first ten beside 1000 camera files ("few") (all made once,
# kept in the build folder), measured by bench/key_to_paint.cpp in two ways, in turn: the
# program built with each photo decoded in the list's handler (bench/rastliny_decode_in_load),
# and as built. Prints each run and a table of the two ways beside the goals.
#
#   bash bench/key_to_paint.sh [build-folder [program [in-handler-program]]]
#
# build-folder  where key_to_paint is built (default: build)
# program       the program measured (default: <build-folder>/rastliny), e.g. another branch's
#               build
# in-handler-program  the program it is set beside (default:
#               <build-folder>/bench/rastliny_decode_in_load), e.g. that of another branch
# RASTLINY_OPENBOX=1 runs the program on openbox's desktop rather than on the bare server;
# RASTLINY_KEY_TO_PAINT_KEYS=n times n single keys rather than 46 in each run;
# RASTLINY_KEY_TO_PAINT_ROUNDS=n makes n runs of each way rather than 2, in turn;
# RASTLINY_KEY_TO_PAINT_BIG_ROUNDS=n makes n runs of each way in the second catalogue rather
# than 3 (0: none), each in a program started afresh;
# RASTLINY_KEY_TO_PAINT_FULL_ROUNDS=n makes n runs of each way in the catalogues of 1000 plants
# rather than 1 (0: none), RASTLINY_KEY_TO_PAINT_FULL_CATALOGUES="few" or "full" runs only
# one of them, and RASTLINY_KEY_TO_PAINT_BROWSE=n sees n of the photos of "full" one after the
# other for the resident memory rather than all 1000.
# RASTLINY_KEY_TO_PAINT_RESULTS=folder keeps each run's output there, for `key_to_paint compare`
# over runs of several calls.
# The X server, the window manager and the program are stopped by their process ids on exit,
# whatever the way out.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
program=${2:-$build/rastliny}
targets=(key_to_paint rastliny_decode_in_load)
[ -n "${2:-}" ] || targets+=(rastliny)
cmake --build "$build" --target "${targets[@]}" >/dev/null || {
  echo "cannot build ${targets[*]} in $build (libx11-dev, libxdamage-dev, libxtst-dev missing?)" >&2
  exit 1
}
program=$(realpath "$program")
tool=$build/bench/key_to_paint
in_load=$(realpath "${3:-$build/bench/rastliny_decode_in_load}")
# The X server on a display of its own, the folder and the stopping of every process on exit,
# whatever the way out, as in the shell tests.
# shellcheck source=tests/support/x_session.sh
source "$(dirname "$0")/../tests/support/x_session.sh"
need_tools Xvfb xdotool setxkbmap cjpeg

catalogue=$build/bench/key_to_paint_catalogue
"$tool" catalogue "$catalogue"

make_work key-to-paint
start_x 1366x768
unset QT_QPA_PLATFORM QT_SCALE_FACTOR WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
timeout 5 setxkbmap sk
# A signal ends the run at once: the measurement runs in the background, and the exit stops it.
trap 'exit 130' INT TERM
stop() { # pid: the program of one run, stopped before the next starts
  kill -KILL "$1" 2>/dev/null && wait "$1" 2>/dev/null  # TERM would ask first
  return 0
}

if [ "${RASTLINY_OPENBOX:-0}" = 1 ]; then
  mkdir -p "$work/wm"
  XDG_CONFIG_HOME="$work/wm" XDG_CACHE_HOME="$work/wm" HOME="$work/wm" \
    openbox --sm-disable >"$work/wm.log" 2>&1 &
  stop_on_exit $!
  sleep 1
  timeout 5 setxkbmap sk
fi

# The working folders: each catalogue's data file and background, its photos in place.
mkdir "$work/catalogue" "$work/big" "$work/full" "$work/few"
cp "$catalogue/Zoznam" "$catalogue/pozadie.jpg" "$work/catalogue/"
ln -s "$catalogue/Fotky" "$work/catalogue/Fotky"
for folder in big full few; do
  cp "$catalogue/$folder/Zoznam" "$catalogue/pozadie.jpg" "$work/$folder/"
  ln -s "$catalogue/$folder/Fotky" "$work/$folder/Fotky"
done

run() { # name, folder (catalogue or big), the measurement's words, --, the program
  local name=$1 folder=$2
  shift 2
  local words=()
  while [ "$1" != -- ]; do
    words+=("$1")
    shift
  done
  shift
  echo "== $name (load average $(cut -d" " -f1-3 /proc/loadavg))"
  (cd "$work/$folder" && exec "$1") >"$work/$name.program.log" 2>&1 &
  program_pid=$!
  stop_on_exit "$program_pid"
  local status=0
  # In the background, so that a signal ends the run at once (the shell's traps wait for a
  # foreground command to end).
  "$tool" "${words[@]}" >"$work/$name.txt" &
  measure_pid=$!
  stop_on_exit "$measure_pid"
  wait "$measure_pid" || status=$?
  grep -Ev '^(result|sample) ' "$work/$name.txt" || true
  if [ -n "${RASTLINY_KEY_TO_PAINT_RESULTS:-}" ]; then
    mkdir -p "$RASTLINY_KEY_TO_PAINT_RESULTS"
    cp "$work/$name.txt" "$RASTLINY_KEY_TO_PAINT_RESULTS/"
  fi
  kill -0 "$program_pid" 2>/dev/null || {
    echo "the program ended early:" >&2
    cat "$work/$name.program.log" >&2
    exit 1
  }
  stop "$program_pid"
  return "$status"
}

# The two ways in turn, so that a change in the machine's load falls on both alike.
status=0
before=()
after=()
keys=${RASTLINY_KEY_TO_PAINT_KEYS:-46}
for round in $(seq "${RASTLINY_KEY_TO_PAINT_ROUNDS:-2}"); do
  run "decode_in_handler_$round" catalogue measure "$keys" -- "$in_load" || status=1
  before+=("$work/decode_in_handler_$round.txt")
  run "as_built_$round" catalogue measure "$keys" -- "$program" || status=1
  after+=("$work/as_built_$round.txt")
done
# The 100 MP photo: a program started afresh for each run, so that nothing of it is decoded
# ahead or kept from a run before.
for round in $(seq "${RASTLINY_KEY_TO_PAINT_BIG_ROUNDS:-3}"); do
  run "big_in_handler_$round" big big -- "$in_load" || status=1
  before+=("$work/big_in_handler_$round.txt")
  run "big_as_built_$round" big big -- "$program" || status=1
  after+=("$work/big_as_built_$round.txt")
done
# The catalogues of 1000 plants, each run in a program started afresh.
browse=${RASTLINY_KEY_TO_PAINT_BROWSE:-1000}
for round in $(seq "${RASTLINY_KEY_TO_PAINT_FULL_ROUNDS:-1}"); do
  for folder in ${RASTLINY_KEY_TO_PAINT_FULL_CATALOGUES:-few full}; do
    words=("$folder")
    [ "$folder" = full ] && words+=("$browse")
    run "${folder}_in_handler_$round" "$folder" "${words[@]}" -- "$in_load" || status=1
    before+=("$work/${folder}_in_handler_$round.txt")
    run "${folder}_as_built_$round" "$folder" "${words[@]}" -- "$program" || status=1
    after+=("$work/${folder}_as_built_$round.txt")
  done
done
# The floor of the same photos, in this process alone: the least any decode of them costs.
echo "== the coefficients-only floor (load average $(cut -d" " -f1-3 /proc/loadavg))"
"$tool" floor "$catalogue" >"$work/floor.txt"
after+=("$work/floor.txt")
echo
"$tool" compare "${before[@]}" -- "${after[@]}"
exit "$status"
