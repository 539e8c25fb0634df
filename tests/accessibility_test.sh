#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program as a screen reader sees it: accessibility_test.py on an X server and a session
# bus of its own; the session bus starts the accessibility bus and its registry on demand.
#
#   accessibility_test.sh tree|boxes <rastliny executable> <catalogue folder>
#
# Skips (status 77) where the accessibility bus cannot start: the session bus, the
# accessibility bus launcher or the Python bindings missing, or the bus refusing to come up;
# also where the X server or xdotool is missing, as the end-to-end test does.
source "$(dirname "$0")/support/x_session.sh"

python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)
need_tools Xvfb xdotool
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

make_work rastliny-a11y-x
# An X server of its own (a shared display would share the accessibility bus address the
# launcher leaves on its root window).
start_x

# The launcher reads its settings through GSettings; the in-memory backend keeps it from a
# user's own.
export GSETTINGS_BACKEND=memory
unset AT_SPI_BUS_ADDRESS
dbus-run-session -- "$python" "$(dirname "$0")/accessibility_test.py" "$@"
