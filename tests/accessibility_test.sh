#!/usr/bin/env bash
# The program as a screen reader sees it: accessibility_test.py under a session bus of its
# own, which starts the accessibility bus and its registry on demand.
#
#   accessibility_test.sh tree|boxes <rastliny executable> <catalogue folder>
#
# Skips (status 77) only where the accessibility bus cannot start: the session bus, the
# accessibility bus launcher or the Python bindings missing, or the bus refusing to come up.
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
[ -n "$python" ] && "$python" -c 'import pyatspi' 2>/dev/null || missing="pyatspi (python3-pyatspi)"
if [ -n "$missing" ]; then
  echo "SKIP: the accessibility bus cannot start: no $missing; scripts/install-deps.sh installs it"
  exit 77
fi
# The launcher reads its settings from dconf; the in-memory backend keeps it from a user's.
export GSETTINGS_BACKEND=memory
exec dbus-run-session -- "$python" "$(dirname "$0")/accessibility_test.py" "$@"
