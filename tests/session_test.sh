#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A logout through a real XSMP session manager (xsm, under openbox): the program, started by
# the session, asks through the closing dialog; "Zrušiť" cancels the logout and the program
# goes on; on the next logout "Áno" saves (the message after saving), the program ends and so
# does the session, with Zoznam holding the catalogue's plants.
#
#   session_test.sh <rastliny executable> <catalogue folder with Zoznam, Fotky, pozadie.jpg>
source "$(dirname "$0")/support/x_session.sh"

program=$(realpath "${1:?the rastliny executable}")
catalogue=$(realpath "${2:?the catalogue folder}")
need_tools Xvfb xsm iceauth openbox xdotool xprop od
make_work rastliny-session keep
on_failure() {
  [ -s "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log"
  [ -s "$work/xsm.log" ] && sed 's/^/  xsm: /' "$work/xsm.log"
}

start_x 1366x768
limit 5 setxkbmap sk || fail "setxkbmap sk"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY SESSION_MANAGER
# A window manager gives xsm's windows the keyboard, which its text field needs.
mkdir -p "$work/wm" "$work/home"
HOME="$work/wm" openbox --sm-disable >"$work/wm.log" 2>&1 &
stop_on_exit $!
wm_runs() { x_ask prop root _NET_SUPPORTING_WM_CHECK && [ -n "$x_reply" ]; }
wait_for 20 wm_runs || fail "openbox did not start"

cp -r "$catalogue/Zoznam" "$catalogue/Fotky" "$catalogue/pozadie.jpg" "$work/"
# The session starts the program: the script records its process id first.
cat >"$work/home/start" <<EOF
#!/bin/sh
echo \$\$ >"$work/program.pid"
cd "$work" && exec env QT_QPA_PLATFORM=xcb "$program" >"$work/program.log" 2>&1
EOF
chmod +x "$work/home/start"
echo "$work/home/start" >"$work/home/.xsmstartup"
HOME="$work/home" xsm >"$work/xsm.log" 2>&1 &
xsm_pid=$!
stop_on_exit "$xsm_pid"

# What the screen shows is asked of x_probe (x_ask, support/x_session.sh): no process a look.
shown() { x_ask search name "$1"; id=${x_reply%% *}; [ -n "$id" ]; }
has_keyboard() { x_ask focus && [ "$x_reply" = "$1" ]; }
program_runs() {
  local pid
  [ -s "$work/program.pid" ] && read -r pid <"$work/program.pid" && kill -0 "$pid" 2>/dev/null
}
wait_for 20 shown 'rastlín$' || fail "the session did not start the program"
wait_for 10 shown '^xsm' || fail "xsm's window did not appear"
session=$id
program_pid=$(cat "$work/program.pid")
stop_on_exit "$program_pid"

# xsm's Shutdown → With Checkpoint, then the dialog's Shutdown button (interaction: Any).
logout() {  # session-name-to-type|""
  limit 10 xdotool windowactivate --sync "$session" || fail "activating xsm"
  limit 5 xdotool mousemove --window "$session" 140 37 mousedown 1 &&
    limit 5 xdotool mousemove --window "$session" 140 57 mouseup 1 || fail "xsm's menu Shutdown"
  wait_for 10 shown '^Shutdown$' || fail "xsm's Shutdown dialog did not open"
  local dialog=$id
  limit 10 xdotool windowactivate --sync "$dialog" || fail "activating xsm's Shutdown dialog"
  if [ -n "$1" ]; then
    limit 5 xdotool mousemove --window "$dialog" 190 15 click 1 &&
      limit 10 xdotool type --delay 20 "$1" || fail "naming the session"
  fi
  limit 5 xdotool mousemove --window "$dialog" 33 106 click 1 || fail "xsm's Shutdown button"
}

logout rastliny
wait_for 10 shown 'programu$' || fail "the logout did not ask through the closing dialog"
closing=$id
wait_for 10 has_keyboard "$closing" || fail "the closing dialog on logout does not have the keyboard"
limit 5 xdotool mousemove --window "$closing" 245 92 click 1 || fail "Zrušiť"
# xsm reports the program's refusal; the session and the program go on.
wait_for 10 shown '^Save Failure$' || fail "Zrušiť did not cancel the logout"
program_runs || fail "the program ended on Zrušiť"
kill -0 "$xsm_pid" 2>/dev/null || fail "the session ended on Zrušiť"
limit 5 xdotool mousemove --window "$id" 14 72 click 1 || fail "xsm's OK"

logout ""
wait_for 10 shown 'programu$' || fail "the second logout did not ask"
closing=$id
wait_for 10 has_keyboard "$closing" || fail "the closing dialog does not have the keyboard again"
limit 5 xdotool mousemove --window "$closing" 53 92 click 1 || fail "Áno"
wait_for 10 shown '^Rastliny$' || fail "Áno did not save (no message after saving)"
box=$id
wait_for 10 has_keyboard "$box" || fail "the message after saving does not have the keyboard"
limit 5 xdotool key Return || fail "Enter on the message"
program_ended() { ! program_runs; }
wait_for 20 program_ended || fail "the program did not end after Áno"
session_ended() { ! kill -0 "$xsm_pid" 2>/dev/null; }
wait_for 20 session_ended || fail "the session did not end"
# The saved file holds the catalogue's plants (sorted by the load, so compared as a set).
cmp -s <(od -An -v -tx1 -w471 "$work/Zoznam" | sort) \
  <(od -An -v -tx1 -w471 "$catalogue/Zoznam" | sort) || fail "Zoznam does not hold the catalogue's plants"
echo PASS
