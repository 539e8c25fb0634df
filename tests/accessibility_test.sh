#!/usr/bin/env bash
# The program as a screen reader sees it: accessibility_test.py on an X server and a session
# bus of its own; the session bus starts the accessibility bus and its registry on demand.
#
#   accessibility_test.sh tree|boxes <rastliny executable> <catalogue folder>
#
# Skips (status 77) where the accessibility bus cannot start: the session bus, the
# accessibility bus launcher or the Python bindings missing, or the bus refusing to come up;
# also where the X server or xdotool is missing, as the end-to-end test does.
set -uo pipefail

python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)
for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
done
missing=
command -v dbus-run-session >/dev/null || missing="dbus-run-session (dbus-x11, dbus)"
command -v dbus-send >/dev/null || missing="dbus-send (dbus)"
[ -x /usr/libexec/at-spi-bus-launcher ] || missing="at-spi-bus-launcher (at-spi2-core)"
[ -n "$python" ] && "$python" -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null &&
  "$python" -c 'import pyatspi' 2>/dev/null || missing="pyatspi (python3-pyatspi)"
if [ -n "$missing" ]; then
  echo "SKIP: the accessibility bus cannot start: no $missing; scripts/install-deps.sh installs it"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/rastliny-a11y-x-XXXXXX")
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The X server takes the first free display number itself and writes it to fd 3, so that
# tests running side by side never share one (a shared display would share the
# accessibility bus address the launcher leaves on its root window).
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp -noreset 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
display=$(tr -dc 0-9 <"$work/display")
if [ -z "$display" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
  echo "FAIL: no X server could be started"
  cat "$work/xvfb.log"
  exit 1
fi
export DISPLAY=":$display"
for _ in $(seq 50); do
  timeout 2 xdotool getdisplaygeometry >/dev/null 2>&1 && break
  sleep 0.1
done

# The launcher reads its settings through GSettings; the in-memory backend keeps it from a
# user's own.
export GSETTINGS_BACKEND=memory
unset AT_SPI_BUS_ADDRESS
dbus-run-session -- "$python" "$(dirname "$0")/accessibility_test.py" "$@"
