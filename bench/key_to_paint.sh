#!/usr/bin/env bash
# From a key to the photo on the screen: the program under Xvfb with a Slovak keyboard, in a
# catalogue of 47 plants with 12-megapixel photos (made once, kept in the build folder),
# measured by bench/key_to_paint.cpp in two ways, in turn: with RASTLINY_DECODE_ON_LOAD=1,
# which decodes each photo in the list's handler, and as built. Prints each run and a table of
# the two ways beside the goals.
#
#   bash bench/key_to_paint.sh [build-folder [program]]
#
# build-folder  where key_to_paint is built (default: build)
# program       the program measured (default: <build-folder>/rastliny), e.g. another branch's
#               build
# RASTLINY_OPENBOX=1 runs the program on openbox's desktop rather than on the bare server;
# RASTLINY_KEY_TO_PAINT_KEYS=n times n single keys rather than 46 in each run;
# RASTLINY_KEY_TO_PAINT_ROUNDS=n makes n runs of each way rather than 2, in turn.
# The X server, the window manager and the program are stopped by their process ids on exit,
# whatever the way out.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
program=${2:-$build/rastliny}
targets=(key_to_paint)
[ -n "${2:-}" ] || targets+=(rastliny)
cmake --build "$build" --target "${targets[@]}" >/dev/null || {
  echo "cannot build ${targets[*]} in $build (libx11-dev, libxdamage-dev, libxtst-dev missing?)" >&2
  exit 1
}
program=$(realpath "$program")
tool=$build/bench/key_to_paint
for t in Xvfb setxkbmap cjpeg; do
  command -v "$t" >/dev/null || {
    echo "$t is missing: bash scripts/install-deps.sh installs it" >&2
    exit 1
  }
done

catalogue=$build/bench/key_to_paint_catalogue
"$tool" catalogue "$catalogue"

work=$(mktemp -d "${TMPDIR:-/tmp}/key-to-paint-XXXXXX")
xvfb_pid=
wm_pid=
program_pid=
measure_pid=
stop() { # pid
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
# shellcheck disable=SC2317  # called by the trap
cleanup() {
  stop "$measure_pid"
  stop "$program_pid"
  stop "$wm_pid"
  stop "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The X server on a display it picks itself; -noreset keeps the keyboard set below when its
# only client leaves.
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp -noreset 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
[ -s "$work/display" ] || {
  echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2
  exit 1
}
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY
unset QT_QPA_PLATFORM QT_SCALE_FACTOR WAYLAND_DISPLAY RASTLINY_DECODE_ON_LOAD
export QT_QPA_PLATFORM=xcb
timeout 5 setxkbmap sk

if [ "${RASTLINY_OPENBOX:-0}" = 1 ]; then
  mkdir -p "$work/wm"
  XDG_CONFIG_HOME="$work/wm" XDG_CACHE_HOME="$work/wm" HOME="$work/wm" \
    openbox --sm-disable >"$work/wm.log" 2>&1 &
  wm_pid=$!
  sleep 1
  timeout 5 setxkbmap sk
fi

# The working folder: the catalogue's data file and background, its photos in place.
mkdir "$work/catalogue"
cp "$catalogue/Zoznam" "$catalogue/pozadie.jpg" "$work/catalogue/"
ln -s "$catalogue/Fotky" "$work/catalogue/Fotky"

run() { # name, then environment assignments for the program
  local name=$1
  shift
  echo "== $name (load average $(cut -d" " -f1-3 /proc/loadavg))"
  (cd "$work/catalogue" && exec env "$@" "$program") >"$work/$name.program.log" 2>&1 &
  program_pid=$!
  local status=0
  # In the background, so that a signal ends the run at once (the shell's traps wait for a
  # foreground command to end).
  "$tool" measure "${RASTLINY_KEY_TO_PAINT_KEYS:-46}" >"$work/$name.txt" &
  measure_pid=$!
  wait "$measure_pid" || status=$?
  measure_pid=
  grep -Ev '^(result|sample) ' "$work/$name.txt" || true
  kill -0 "$program_pid" 2>/dev/null || {
    echo "the program ended early:" >&2
    cat "$work/$name.program.log" >&2
    exit 1
  }
  stop "$program_pid"
  program_pid=
  return "$status"
}

# The two ways in turn, so that a change in the machine's load falls on both alike.
status=0
before=()
after=()
for round in $(seq "${RASTLINY_KEY_TO_PAINT_ROUNDS:-2}"); do
  run "decode_in_handler_$round" RASTLINY_DECODE_ON_LOAD=1 || status=1
  before+=("$work/decode_in_handler_$round.txt")
  run "as_built_$round" || status=1
  after+=("$work/as_built_$round.txt")
done
echo
"$tool" compare "${before[@]}" -- "${after[@]}"
exit "$status"
