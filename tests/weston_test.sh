#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program on a Wayland desktop through XWayland: weston (its X11 back end, on an X server
# of the test's own, so that the keyboard and mouse are real input to the compositor) with its
# XWayland. With a record dialog open, a click into the main window gives the main window the
# keyboard: Alt+P opens its menu "Program" instead of typing into the dialog; "Nový záznam"
# then brings the dialog, gone behind the main window, forward again.
#
#   weston_test.sh <rastliny executable> <catalogue folder with Zoznam, Fotky, pozadie.jpg>
source "$(dirname "$0")/support/x_session.sh"

program=$(realpath "${1:?the rastliny executable}")
catalogue=$(realpath "${2:?the catalogue folder}")
need_tools Xvfb weston Xwayland xdotool setxkbmap xwininfo
make_work rastliny-weston keep
on_failure() {
  [ -s "$work/weston.log" ] && tail -n 20 "$work/weston.log" | sed 's/^/  weston: /'
  [ -s "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log"
}

start_x 1366x768
limit 5 setxkbmap sk || fail "setxkbmap sk"
mkdir -p "$work/run" "$work/home"
chmod 700 "$work/run"
HOME="$work/home" XDG_CONFIG_HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
  weston --no-config --backend=x11-backend.so --xwayland --socket=rastliny-test --width=1366 \
  --height=768 >"$work/weston.log" 2>&1 &
stop_on_exit $!
xwayland_named() {
  inner=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log")
  [ -n "$inner" ]
}
wait_for 20 xwayland_named || fail "weston did not start its XWayland"
# What the XWayland display shows is asked of x_probe (x_ask, support/x_session.sh), which
# answers for that display from here on: no process a look. (The outer X server's questions,
# a DISPLAY of their own, go to xdotool and xwininfo.)
x_probe_start "$inner"

cp -r "$catalogue/Zoznam" "$catalogue/Fotky" "$catalogue/pozadie.jpg" "$work/"
(cd "$work" && exec env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$inner" \
  XDG_RUNTIME_DIR="$work/run" "$program") >"$work/program.log" 2>&1 &
program_pid=$!
stop_on_exit "$program_pid"

# The tools below look at the XWayland display; the input goes to the outer X server, where
# weston's window takes it as a user's.
on_inner() { DISPLAY=$inner "$@"; }
shown() { on_inner x_ask search name "$1"; id=${x_reply%% *}; [ -n "$id" ]; }
has_keyboard() { on_inner x_ask focus && [ "$x_reply" = "$1" ]; }
# How many windows of the program are visible (its open menus among them), in $count.
count_windows() {
  local ids
  on_inner x_ask search class rastliny
  read -r -a ids <<<"$x_reply"
  count=${#ids[@]}
}
# A click at a point of a window of the XWayland display (its own coordinates), sent to
# weston's window on the outer X server.
click() {
  local x y ox oy
  read -r x y _ <<<"$(on_inner geometry "$1")"
  read -r ox oy _ <<<"$(geometry "$(xdotool search --name '^Weston Compositor' | head -n 1)")"
  limit 5 xdotool mousemove "$((ox + x + $2))" "$((oy + y + $3))" click 1 || fail "click"
}

wait_for 20 shown 'rastlín$' || fail "the main window did not appear"
main=$id
click "$main" 1100 400 # the picture, beside where the dialogs open
wait_for 10 has_keyboard "$main" || fail "the main window did not take the keyboard"
# Úpravy → Vložiť → Nový záznam, each key once its menu is open.
more_windows() { local count; count_windows; ((count > $1)); }
open_menu() {  # key what
  local count
  count_windows
  limit 5 xdotool key "$1" || fail "keys $1"
  wait_for 10 more_windows "$count" || fail "$1 did not open $2"
}
open_menu alt+r "the menu Úpravy"
open_menu v "the menu Vložiť"
limit 5 xdotool key n || fail "keys n"
wait_for 10 shown '^Nov' || fail "the new-record dialog did not open"
dialog=$id
wait_for 10 has_keyboard "$dialog" || fail "the new-record dialog did not take the keyboard"

click "$main" 1100 400
wait_for 10 has_keyboard "$main" || fail "a click into the main window left the keyboard with the dialog"
count_windows
before_menu=$count
open_menu alt+p "the main window's menu Program after a click into the main window"
limit 5 xdotool key Escape
# The dialog went behind the main window (weston keeps nothing on top); its own command brings
# it forward again, with the keyboard.
menus_closed() { local count; count_windows; ((count <= before_menu)); }
wait_for 10 menus_closed || fail "the menu Program did not close"
open_menu alt+r "the menu Úpravy"
open_menu v "the menu Vložiť"
limit 5 xdotool key n || fail "keys n"
wait_for 10 has_keyboard "$dialog" || fail "Nový záznam did not bring the dialog forward"
kill -0 "$program_pid" 2>/dev/null || fail "the program ended"
echo PASS
