#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The whole program under a real X server, driven as a person would with mouse and keyboard:
# select a name, add a plant, edit it, save through the menu, leave through "Zavrieť" → "Áno";
# then the data file's bytes are checked.
#
#   end_to_end_test.sh <rastliny executable> <catalogue folder with Zoznam, Fotky, pozadie.jpg>
#                      [openbox|mutter|icewm|fluxbox|xfwm4|kwin]
#
# With a window manager named, the run is on a desktop with that manager (GNOME's mutter in its
# X11 mode and KDE's KWin (kwin_x11, with its Breeze decoration) each on a session bus of its
# own, the others as they start from their packages), and
# checks as well what only a window manager shows: the title-bar hints and allowed actions of
# each window; every box above the stay-on-top record dialogs and with the keyboard, the
# dialogs back on top after it; the edit dialog saving into the plant it was opened on after
# another was looked at; an insert without the background picture completing once before its
# error box; "Minimalizovať" with a dialog open, which takes the dialog along, and the main
# window maximised again when activated; no stay-on-top state left on the main window, which
# another program's window then covers; the frame inside the work area; the closing dialog's
# close request; the main window's close request, answered by the closing dialog.
# And what a person looks for: the main window closed from outside (Alt+F4, the task bar) and
# kept maximised on the screen through the manager's restore; a record dialog brought forward
# by its own command from another desktop or its minimised state; a box that cannot be
# minimised, under which the record dialog stays above the main window, and after which the
# keyboard is back where it was; a termination signal under a box answered after it.
# The screen is $RASTLINY_SCREEN (default 1366x768). With RASTLINY_MONITORS=2 it is split into
# two monitors side by side, the right one primary, and every dialog and box opens on the main
# window's, the left one.
#
# Screenshots of the windows go to $RASTLINY_SCREENSHOTS when it is set, otherwise to the
# test's temporary folder, which is removed when the test passes and kept when it fails.
# Nothing waits a fixed time: each step waits for what it needs, a window shown or gone, the
# keyboard on the window meant, the program ended. Every
# wait has a time limit; the X server, the window manager and the program are stopped by their
# process ids on exit.
source "$(dirname "$0")/support/x_session.sh"

program=$(realpath "${1:?the rastliny executable}")
catalogue=$(realpath "${2:?the catalogue folder}")
wm=${3:-}
screen=${RASTLINY_SCREEN:-1366x768}
readonly record=471
case "$wm" in
  "" | openbox | mutter | icewm | fluxbox | xfwm4 | kwin) ;;
  *) echo "unknown window manager: $wm"; exit 2 ;;
esac

need_tools Xvfb xdotool setxkbmap xwd convert iconv cmp od
wm_tool=$wm
[ "$wm" = kwin ] && wm_tool=kwin_x11
[ -n "$wm" ] && need_tools "$wm_tool" xprop xwininfo wmctrl xclock
case "$wm" in mutter | xfwm4 | kwin) need_tools dbus-daemon ;; esac

make_work rastliny-e2e keep
shots=${RASTLINY_SCREENSHOTS:-$work/screenshots}
mkdir -p "$shots" "$work/screenshots"
program_pid=
wm_pid=

# What the screen held when a step failed: whether the program still ran (or how it ended),
# which window had the keyboard, the visible windows by name, the window manager's last words.
on_failure() {
  [ -s "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log"
  if [ -n "$program_pid" ]; then
    if kill -0 "$program_pid" 2>/dev/null; then
      echo "  the program runs (pid $program_pid)"
    else
      local status=0
      wait "$program_pid" 2>/dev/null || status=$?
      echo "  the program has ended, status $status"
    fi
  fi
  if [ -n "$x_pid" ]; then
    echo "  keyboard: window $(limit 2 xdotool getwindowfocus 2>/dev/null || echo '?')"
    local id
    for id in $(limit 5 xdotool search --onlyvisible --name . 2>/dev/null); do
      echo "  visible: $id $(limit 2 xdotool getwindowname "$id" 2>/dev/null)"
    done
  fi
  if [ -n "$wm" ]; then
    if kill -0 "$wm_pid" 2>/dev/null; then echo "  $wm runs"; else echo "  $wm has ended"; fi
    [ -s "$work/wm.log" ] && tail -n 20 "$work/wm.log" | sed 's/^/  wm: /'
  fi
  [ -n "$x_pid" ] && grab -root -out "$work/screenshots/at_failure.xwd"
  develop_shots
}

start_x "$screen"
# A Slovak keyboard, as the program's user has: its letters with diacritics are real keys.
# Without them xdotool lends a spare key code to each such letter for a moment, and a letter
# typed before the program has seen the new mapping is lost. (start_x's server keeps it.)
limit 5 setxkbmap sk || fail "setxkbmap sk"
limit 5 setxkbmap -query | grep -Eq '^layout: +sk$' || fail "the Slovak keyboard did not stick"
if [ "${RASTLINY_MONITORS:-1}" = 2 ]; then
  # Two heads of one output, as RandR names monitors, the right one primary (a "*"), where a
  # window placed without regard to the main window's opens; the window manager starts after.
  need_tools xrandr
  half=$((${screen%x*} / 2))
  height=${screen#*x}
  limit 5 xrandr --setmonitor left "$half/254x$height/286+0+0" screen >/dev/null &&
    limit 5 xrandr --setmonitor '*right' "$half/254x$height/286+$half+0" none >/dev/null ||
    fail "xrandr could not make two monitors"
fi
unset QT_QPA_PLATFORM QT_SCALE_FACTOR WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

# --- The window manager, with its own home, configuration, cache and runtime folders ---------
if [ -n "$wm" ]; then
  mkdir -p "$work/wm/run"
  chmod 700 "$work/wm/run"
  wm_env=(env HOME="$work/wm" XDG_CONFIG_HOME="$work/wm/config" XDG_CACHE_HOME="$work/wm/cache"
    XDG_RUNTIME_DIR="$work/wm/run")
  case "$wm" in
    mutter | xfwm4 | kwin)
      # A session bus of their own, stopped with the test.
      bus=$("${wm_env[@]}" dbus-daemon --session --fork --print-address=1 --print-pid=1) ||
        fail "no session bus for $wm"
      { read -r bus_address; read -r bus_pid; } <<<"$bus"
      stop_on_exit "$bus_pid"
      wm_env+=(DBUS_SESSION_BUS_ADDRESS="$bus_address")
      ;;
  esac
  case "$wm" in
    # (openbox runs its start-up command once it has finished starting: a window mapped
    # before that is not given the keyboard.)
    openbox) wm_command=(openbox --sm-disable --startup "touch $work/wm/started") ;;
    mutter) wm_command=(mutter --x11 --replace) ;;
    icewm) wm_command=(icewm) ;;
    fluxbox) wm_command=(fluxbox) ;;
    xfwm4) wm_command=(xfwm4 --replace --compositor=off) ;;
    kwin) wm_command=(env KWIN_COMPOSE=N kwin_x11 --replace) ;;
  esac
  "${wm_env[@]}" "${wm_command[@]}" >"$work/wm.log" 2>&1 &
  wm_pid=$!
  stop_on_exit "$wm_pid"
  # (KWin sets no _NET_WORKAREA: its work area is the whole desktop, with no panels.)
  area_property=_NET_WORKAREA
  [ "$wm" = kwin ] && area_property=_NET_DESKTOP_GEOMETRY
  wm_runs() {
    kill -0 "$wm_pid" 2>/dev/null || fail "$wm did not start: $(cat "$work/wm.log")"
    [ "$wm" != openbox ] || [ -e "$work/wm/started" ] || return 1
    x_ask prop root _NET_SUPPORTING_WM_CHECK && [ -n "$x_reply" ] &&
      x_ask prop root "$area_property" && [ -n "$x_reply" ]
  }
  wait_for 20 wm_runs || fail "$wm did not take the screen"
  limit 5 setxkbmap -query | grep -Eq '^layout: +sk$' || fail "the window manager reset the keyboard"
fi

# --- The working folder: the sample catalogue ----------------------------------------------
cp -r "$catalogue/Zoznam" "$catalogue/Fotky" "$catalogue/pozadie.jpg" "$work/" ||
  fail "cannot copy the catalogue from $catalogue"
original_size=$(stat -c %s "$work/Zoznam")
((original_size % record == 0 && original_size > 0)) || fail "the sample Zoznam is not whole records"
original_count=$((original_size / record))

# --- Helpers ------------------------------------------------------------------------------
# What the screen shows is asked of x_probe (x_ask, tests/support/x_session.sh): a look costs
# no process, however often a wait looks.
# The window that has the keyboard: X's input focus. The keys and text below go there, so
# each waits until that is the window it means, as a person looks before typing.
focused() { x_ask focus && [ "$x_reply" = "$1" ]; }
target=

# The id of the visible window whose name matches the pattern, once it has the keyboard
# (a new window of the program takes it when it first shows); waits up to 10 s, or as many
# as the second argument says.
window() {
  local id
  found() {
    kill -0 "$program_pid" 2>/dev/null || return 0
    x_ask search name "$1"
    id=${x_reply%% *}
    [ -n "$id" ] && focused "$id"
  }
  if ! wait_for "${2:-10}" found "$1" || [ -z "$id" ] || ! kill -0 "$program_pid" 2>/dev/null; then
    [ -n "$id" ] && kill -0 "$program_pid" 2>/dev/null &&
      echo "  window $id ($1) is shown but has not the keyboard" >&2
    return 1
  fi
  echo "$id"
}

# Waits up to 10 s until no visible window matches the pattern.
none_shown() { x_ask search name "$1" && [ -z "$x_reply" ]; }
gone() { wait_for 10 none_shown "$1"; }

# A left click at a point of a window, in its own coordinates; the keys that follow are
# meant for that window. X hands the program the click before anything sent after it.
click() {
  limit 5 xdotool mousemove --window "$1" "$2" "$3" click 1 || fail "click at $2,$3"
  target=$1
}

# Gives a window the keyboard focus, as a window manager would when the user clicks it; with a
# window manager, by asking it to activate the window.
focus() {
  if [ -n "$wm" ]; then
    limit 10 xdotool windowactivate --sync "$1" 2>/dev/null || fail "activating window $1"
  else
    limit 5 xdotool windowfocus --sync "$1" 2>/dev/null || fail "focus on window $1"
  fi
  target=$1
}

# Keys and text typed with XTest, as from the keyboard, into the window clicked or focused
# last, once it has the keyboard.
keys() {
  wait_for 10 focused "$target" || fail "keys $*: window $target does not have the keyboard"
  limit 5 xdotool key --delay 15 "$@" || fail "keys $*"
}

type_text() {
  wait_for 10 focused "$target" || fail "typing $1: window $target does not have the keyboard"
  limit 20 xdotool type --delay 10 "$1" || fail "typing $1"
}

# A window's picture, kept raw (xwd) while the test runs and made into a PNG in $shots only
# when the pictures are kept (develop_shots). With a window manager, its frame (title bar and
# border, grabbed from the frame window) with the window's own picture on it: a grab of the
# screen or of the frame alone may show a newly mapped window black.
# xwd looks at every window inside the one it grabs (for their visuals), and gives up with
# BadWindow when one of them goes in the meantime, as the window manager's own do at any time:
# a grab is tried three times.
grab() {  # xwd's arguments
  local _
  for _ in 1 2; do
    limit 10 xwd -silent "$@" 2>/dev/null && return 0
  done
  limit 10 xwd -silent "$@"
}

shot() {  # window|root name
  local raw="$work/screenshots/$2"
  if [ "$1" = root ]; then
    grab -root -out "$raw.xwd" || fail "screenshot $2"
  elif [ -z "$wm" ]; then
    grab -id "$1" -out "$raw.xwd" || fail "screenshot $2"
  else
    local f fx fy cx cy
    x_ask frame "$1"
    f=$x_reply
    x_ask geometry "$f"
    read -r fx fy _ _ <<<"$x_reply"
    x_ask geometry "$1"
    read -r cx cy _ _ <<<"$x_reply"
    echo "+$((cx - fx))+$((cy - fy))" >"$raw.at"
    grab -id "$f" -out "$raw.frame.xwd" && grab -id "$1" -out "$raw.xwd" ||
      fail "screenshot $2"
  fi
}

develop_shots() {
  local raw name
  for raw in "$work"/screenshots/*.xwd; do
    [ -e "$raw" ] || continue
    [[ $raw == *.frame.xwd ]] && continue
    name=${raw%.xwd}
    if [ -e "$name.frame.xwd" ]; then
      convert "$name.frame.xwd" "$raw" -geometry "$(cat "$name.at")" -composite \
        "$shots/${name##*/}.png"
    else
      convert "$raw" "$shots/${name##*/}.png"
    fi && rm -f "$raw" "$name.frame.xwd" "$name.at"
  done
}

# --- What the window manager knows ----------------------------------------------------------
# The window manager's frame round a window: its ancestor that is a child of the root.
frame_of() { x_ask frame "$1" && echo "$x_reply"; }

# The program's windows bottom to top, as the window manager stacks them.
stacking() { x_ask prop root _NET_CLIENT_LIST_STACKING && echo "$x_reply"; }

# Whether window $1 is stacked above each of the others; waits up to 10 s for it. (Ids in any
# base: $((id)) makes them decimal, as the list is.)
stacked_above() {
  local top=$(($1)) w order rest
  shift
  x_ask prop root _NET_CLIENT_LIST_STACKING || return 1
  order=" $x_reply "
  rest=${order#* "$top" }
  [ "$rest" = "$order" ] && return 1
  for w in "$@"; do
    w=$((w))
    case " $rest " in *" $w "*) return 1 ;; esac
    case "$order" in *" $w "*) ;; *) return 1 ;; esac
  done
}
above() { wait_for 10 stacked_above "$@"; }

active() { x_ask prop root _NET_ACTIVE_WINDOW && [ "${x_reply%% *}" = "$(($1))" ]; }

# Whether the window manager keeps the window above the ordinary ones; waits up to 10 s for
# the expected answer.
on_top_is() {  # window yes|no
  x_ask prop "$1" _NET_WM_STATE || true
  if [[ " $x_reply " == *" _NET_WM_STATE_ABOVE "* ]]; then
    [ "$2" = yes ]
  else
    [ "$2" = no ]
  fi
}
kept_on_top() { wait_for 10 on_top_is "$@"; }

# normal or iconic, from the window's WM_STATE (1 or 3); waits up to 10 s for the expected one.
state_is() {
  local code=3
  [ "$2" = normal ] && code=1
  x_ask prop "$1" WM_STATE && [ "${x_reply%% *}" = "$code" ]
}
wm_state() { wait_for 10 state_is "$@"; }  # window normal|iconic

# Whether a window is on the screen (mapped, and its ancestors too); waits up to 10 s.
viewable_is() {  # window yes|no
  if x_ask viewable "$1" && [ "$x_reply" = yes ]; then
    [ "$2" = yes ]
  else
    [ "$2" = no ]
  fi
}
viewable() { wait_for 10 viewable_is "$@"; }

# Whether the window manager has the window maximised both ways.
maximised() {
  x_ask prop "$1" _NET_WM_STATE || return 1
  [[ " $x_reply " == *" _NET_WM_STATE_MAXIMIZED_HORZ "* &&
    " $x_reply " == *" _NET_WM_STATE_MAXIMIZED_VERT "* ]]
}

# The work area, "x y width height": _NET_WORKAREA's first, or the whole desktop where the
# manager names none.
work_area() {
  local area=
  # (On two monitors, the main window's: the left one, whose bottom IceWM's task bar, on the
  # primary monitor, leaves free.)
  [ "${RASTLINY_MONITORS:-1}" = 2 ] && { echo "0 0 $half $height"; return; }
  x_ask prop root _NET_WORKAREA && area=$x_reply
  [ -n "$area" ] || { x_ask prop root _NET_DESKTOP_GEOMETRY; area="0 0 $x_reply"; }
  echo "$area"
}

# Whether the window lies inside the work area (the screen less the panels' struts), and its
# title bar too: the frame's top edge is inside but for at most a border as wide as the side
# borders, which a manager may push past the screen's edge when it maximises (IceWM does).
frame_inside_work_area() {
  local x y w h fx fy fw fh ax ay aw ah
  x_ask geometry "$1"
  read -r x y w h <<<"$x_reply"
  x_ask frame "$1" && x_ask geometry "$x_reply"
  read -r fx fy fw fh <<<"$x_reply"
  read -r ax ay aw ah _ <<<"$(work_area)"
  ((x >= ax && y >= ay && x + w <= ax + aw && y + h <= ay + ah && ay - fy <= x - fx)) ||
    { echo "window $x,$y ${w}x$h in frame $fx,$fy ${fw}x$fh, work area $ax,$ay ${aw}x$ah"; return 1; }
}

# The actions the window manager allows a window, as short names.
allowed_actions() {
  x_ask prop "$1" _NET_WM_ALLOWED_ACTIONS && echo "${x_reply//_NET_WM_ACTION_/}"
}
expect_allowed() {  # window what yes|no action...
  local window=$1 what=$2 want=$3 action actions
  shift 3
  actions=" $(allowed_actions "$window") "
  for action in "$@"; do
    case "$actions" in
      *" $action "*) [ "$want" = yes ] || fail "$what: $wm allows $action ($actions)" ;;
      *) [ "$want" = no ] || fail "$what: $wm does not allow $action ($actions)" ;;
    esac
  done
}
# The title-bar hints a window carries: its window type, and of the Motif hints which
# title-bar functions it allows (minimise 0x8, maximise 0x10, close 0x20) and whether it asks
# for a title bar.
expect_hints() {  # window what type functions-wanted(e.g. "close" or "")
  local type motif flags functions decorations
  x_ask prop "$1" _NET_WM_WINDOW_TYPE
  type=${x_reply%% *}
  [ "$type" = "_NET_WM_WINDOW_TYPE_$3" ] || fail "$2: window type $type, not $3"
  x_ask prop "$1" _MOTIF_WM_HINTS
  motif=$x_reply
  read -r flags functions decorations _ <<<"$motif"
  ((flags & 1)) || fail "$2: the Motif hints leave the functions to the window manager ($motif)"
  local allowed=
  ((functions & 0x8)) && allowed+=" minimise"
  ((functions & 0x10)) && allowed+=" maximise"
  ((functions & 0x20)) && allowed+=" close"
  [ "$allowed" = "${4:+ $4}" ] || fail "$2: title-bar buttons '$allowed', not '${4:+ $4}' ($motif)"
  # The decorations are named (flag 0x2: the program's own hints, not Qt's, which leave them
  # to the manager), the title (0x8) among them.
  ((flags & 2)) || fail "$2: the Motif hints leave the decorations to the window manager ($motif)"
  ((decorations & 0x8)) || fail "$2: no title bar ($motif)"
}

# A box of the program (captioned with its title) open above the given windows and with the
# keyboard. Prints the box's id.
box_above() {  # what window...
  local what=$1 box
  shift
  box=$(window '^Rastliny$') || fail "no box: $what"
  above "$box" "$@" || fail "$what: the box is not above windows $* ($(stacking))"
  wait_for 10 active "$box" || fail "$what: the box does not have the keyboard"
  echo "$box"
}

# Index k (0-based) of the main window's list selected from the keyboard.
select_entry() {
  click "$main" 100 40
  keys Home
  local i
  for ((i = 0; i < $1; ++i)); do keys Down; done
}

# The message box (captioned with the program's title): Enter closes it.
answer_message_box() {
  local box
  box=$(window '^Rastliny$') || fail "no message box: $1"
  shot "$box" "$2"
  target=$box
  keys Return
  gone '^Rastliny$' || fail "the message box stayed open: $1"
}

# A file is read once (od, a line of hex words a record) into an array of its records, and
# their fields and the records are compared as those words: no process a field.
# shellcheck disable=SC2034,SC2206 # records_into is the caller's array; a line a record
load_records() {  # file array
  local -n records_into=$2
  local text IFS=$'\n'
  text=$(od -An -v -tx1 -w$record "$1")
  records_into=($text)
}

# The bytes of a text field of record k (1-based), from its length byte, as hex words in $hex.
# shellcheck disable=SC2206 # a word a byte: hex digits, nothing to glob
field_hex() {  # array k offset
  local -n records_from=$1
  local bytes=(${records_from[$2 - 1]:-})
  local length=$((16#${bytes[$3]:-0}))
  hex=${bytes[*]:$3 + 1:length}
}

# A UTF-8 text's bytes in Windows-1250, as hex words in $hex (iconv once a text).
declare -A cp1250_hex=()
text_hex() {
  if [ -z "${cp1250_hex["t$1"]+set}" ]; then
    local text words
    text=$(printf '%s' "$1" | iconv -f UTF-8 -t CP1250 | od -An -v -tx1)
    # shellcheck disable=SC2206 # a word a byte
    words=($text)
    cp1250_hex["t$1"]=${words[*]}
  fi
  hex=${cp1250_hex["t$1"]}
}

# Hex words of Windows-1250 bytes as UTF-8 text, for a message.
hex_text() {
  local word escaped=
  for word in $1; do escaped+="\\x$word"; done
  printf '%b' "$escaped" | iconv -f CP1250 -t UTF-8
}

expect_field() {  # array k offset utf8-text what
  local want
  text_hex "$4"
  want=$hex
  field_hex "$1" "$2" "$3"
  [ "$hex" = "$want" ] || fail "$5 of record $2 is '$(hex_text "$hex")', not '$4'"
}

# The number (1-based) of the first of n records whose Slovak name is the text; 0 if none.
record_named() {  # array n utf8-name
  local k want
  text_hex "$3"
  want=$hex
  for ((k = 1; k <= $2; ++k)); do
    field_hex "$1" "$k" 51
    [ "$hex" = "$want" ] && { echo "$k"; return; }
  done
  echo 0
}

# The first n records as lines of hex words, one a record, in sorted order, except record k
# (none for 0).
records_except() {  # array n k
  local -n records_of=$1
  local i
  for ((i = 0; i < $2; ++i)); do
    ((i + 1 == $3)) || printf '%s\n' "${records_of[i]}"
  done | sort
}

# Under the window manager the run also changes the flower colour of "Dúška materina" through
# the edit dialog and adds a second plant, "Mäta klasnatá", without the background picture.
readonly duska="Dúška materina" duska_colour="ružovofialová"
readonly mint="Mäta klasnatá"

# The file holds the original records, then the new plants.
check_data_file() {  # when
  # shellcheck disable=SC2034 # the arrays are filled and read by their names
  local file="$work/Zoznam" size added=1 now_records catalogue_records hex
  [ -n "$wm" ] && added=2
  size=$(stat -c %s "$file")
  [ "$size" -eq $(((original_count + added) * record)) ] ||
    fail "$1: Zoznam has $size bytes, not $(((original_count + added) * record))"
  load_records "$file" now_records
  load_records "$catalogue/Zoznam" catalogue_records
  local n=$((original_count + 1))
  expect_field now_records "$n" 0 "Ocimum basilicum" "$1: the Latin name"
  expect_field now_records "$n" 51 "Bazalka pravá" "$1: the Slovak name"
  expect_field now_records "$n" 102 "Lamiaceae" "$1: the Latin family"
  expect_field now_records "$n" 133 "hluchavkovité" "$1: the Slovak family"
  expect_field now_records "$n" 164 "Korenistá jednoročná bylina." "$1: the description"
  expect_field now_records "$n" 420 "bielofialová" "$1: the edited flower colour"
  # (The records kept are the file's first original_count.)
  if [ -z "$wm" ]; then
    # The other records are the catalogue's, each byte for byte (now in sorted order).
    cmp -s <(records_except now_records "$original_count" 0) \
      <(records_except catalogue_records "$original_count" 0) ||
      fail "$1: the catalogue's records were not kept as they were"
  else
    n=$((original_count + 2))
    expect_field now_records "$n" 0 "Mentha spicata" "$1: the second plant's Latin name"
    expect_field now_records "$n" 51 "$mint" "$1: the second plant's Slovak name"
    # Dúška has its new colour and its other fields as they were; every other record of the
    # catalogue is kept byte for byte, the one looked at while Dúška was edited included.
    local was now kept
    was=$(record_named catalogue_records "$original_count" "$duska")
    now=$(record_named now_records "$original_count" "$duska")
    ((was > 0)) || fail "the catalogue has no $duska"
    ((now > 0)) || fail "$1: $duska is gone from Zoznam"
    for offset in 0 51 102 133 164; do
      field_hex now_records "$now" $offset
      kept=$hex
      field_hex catalogue_records "$was" $offset
      [ "$kept" = "$hex" ] || fail "$1: field at $offset of $duska changed"
    done
    expect_field now_records "$now" 420 "$duska_colour" "$1: $duska's edited flower colour"
    cmp -s <(records_except now_records "$original_count" "$now") \
      <(records_except catalogue_records "$original_count" "$was") ||
      fail "$1: the catalogue's other records were not kept as they were"
  fi
}

# --- The run ------------------------------------------------------------------------------
(cd "$work" && exec "$program") >"$work/program.log" 2>&1 &
program_pid=$!
stop_on_exit "$program_pid"

# (The program's first window waits for Qt's start: its plugins, fonts and X connection, slow
# on a machine busy with other tests.)
main=$(window 'rastlín$' 30) || fail "the main window did not appear"
shot "$main" main_window_at_start
if [ -n "$wm" ]; then
  # A caption bar without any title-bar buttons, but minimised, maximised and closed as ever
  # (a close from the task bar or Alt+F4 reaches the program); the frame inside the work area.
  expect_hints "$main" "the main window" NORMAL "minimise maximise close"
  expect_allowed "$main" "the main window" yes MINIMIZE MAXIMIZE_HORZ MAXIMIZE_VERT CLOSE
  wait_for 10 maximised "$main" || fail "the main window is not maximised"
  wait_for 10 frame_inside_work_area "$main" >/dev/null ||
    fail "the main window does not fit the work area: $(frame_inside_work_area "$main")"
  # Restored from maximised (the manager's maximise button), it stays maximised over the work
  # area, its title bar on the screen.
  # (It may be maximised again before its restored state can be read: the manager's answer
  # is seen as a change of its state property.)
  limit 30 xprop -spy -id "$main" _NET_WM_STATE >"$work/wm/states" 2>/dev/null &
  spy=$!
  stop_on_exit "$spy"
  wait_for 10 test -s "$work/wm/states" || fail "no state of the main window recorded"
  limit 5 wmctrl -i -r "$main" -b remove,maximized_vert,maximized_horz || fail "restoring"
  restored_once() { local states; mapfile -t states <"$work/wm/states"; ((${#states[@]} > 1)); }
  wait_for 10 restored_once || fail "the manager did not answer the restore"
  wait_for 10 maximised "$main" || fail "the main window did not stay maximised on a restore"
  kill "$spy" 2>/dev/null
  wait_for 10 frame_inside_work_area "$main" >/dev/null ||
    fail "the restored main window leaves the work area: $(frame_inside_work_area "$main")"
  shot root main_window_restored_from_maximised
fi

if [ "${RASTLINY_MONITORS:-1}" = 2 ]; then
  # The main window is maximised on the left monitor, the primary one is the right: the dialogs
  # and boxes open on the main window's, inside its work area.
  on_left() {
    local x y w h
    x_ask geometry "$1" && read -r x y w h <<<"$x_reply" && ((x >= 0 && x + w <= half))
  }
  on_left "$main" || fail "the main window is not on the left monitor: $(geometry "$main")"
  focus "$main"
  keys alt+r v n
  newdlg=$(window '^Nov') || fail "the new-record dialog did not open on two monitors"
  on_left "$newdlg" || fail "the new-record dialog opened at $(geometry "$newdlg"), off the left monitor"
  shot root two_monitors_new_record_dialog
  select_entry 4 # Forzýtia prostredná, which has no photo
  box=$(box_above "the notice on two monitors" "$newdlg" "$main")
  on_left "$box" || fail "the notice opened at $(geometry "$box"), off the left monitor"
  shot root two_monitors_notice
  target=$box
  keys Return
  gone '^Rastliny$' || fail "the notice stayed open"
  focus "$main"
  keys alt+p z
  closing=$(window 'programu$') || fail "the closing dialog did not open on two monitors"
  on_left "$closing" || fail "the closing dialog opened at $(geometry "$closing"), off the left monitor"
  shot root two_monitors_closing_dialog
  click "$closing" 245 92 # "Zrušiť"
  gone 'programu$' || fail "the closing dialog stayed open after Zrušiť"
  click "$newdlg" 237 404 # "Zrušiť"
  gone '^Nov' || fail "the new-record dialog stayed open after Zrušiť"
fi

# Select a name with the mouse: it has a photo, so no notice.
click "$main" 100 150
shot "$main" main_window_selected

# A new plant, through the menu from the keyboard: Alt+R (Úpravy), V (Vložiť), N (Nový záznam).
focus "$main"
keys alt+r v n
newdlg=$(window '^Nov')
# The program handled the click before these keys: no box opened on it.
none_shown '^Rastliny$' || fail "a box opened on selecting a plant that has a photo"
[ -n "$newdlg" ] || fail "the new-record dialog did not open"
if [ -n "$wm" ]; then
  # A dialog frame without buttons, kept above the main window.
  expect_hints "$newdlg" "the new-record dialog" DIALOG ""
  kept_on_top "$newdlg" yes || fail "the new-record dialog is not kept on top"
  above "$newdlg" "$main" || fail "the new-record dialog is not above the main window"
  # Its own command brings the shown dialog forward: from another desktop onto the current
  # one, and, where the manager minimises it all the same (a button of its own drawing), out
  # of its minimised state; above the main window and with the keyboard each time.
  x_ask prop root _NET_NUMBER_OF_DESKTOPS
  desktops=$x_reply
  if [[ $desktops =~ ^[0-9]+$ ]] && ((desktops > 1)); then
    desktop_is() { x_ask prop "$1" _NET_WM_DESKTOP && [ "$x_reply" = "$2" ]; }
    x_ask prop root _NET_CURRENT_DESKTOP
    current=$x_reply
    other=$(((current + 1) % desktops))
    limit 5 wmctrl -i -r "$newdlg" -t "$other" || fail "moving the new-record dialog"
    wait_for 10 desktop_is "$newdlg" "$other" || fail "the new-record dialog did not go to desktop $other"
    focus "$main"
    keys alt+r v n
    wait_for 10 desktop_is "$newdlg" "$current" ||
      fail "Nový záznam did not bring the dialog from desktop $other to desktop $current"
    viewable "$newdlg" yes || fail "the dialog brought from desktop $other is not on the screen"
    wait_for 10 active "$newdlg" || fail "the dialog brought from desktop $other lacks the keyboard"
  fi
  case " $(allowed_actions "$newdlg") " in
    *" MINIMIZE "*)
      placed=$(geometry "$newdlg")
      limit 5 xdotool windowminimize "$newdlg" || fail "minimising the new-record dialog"
      wm_state "$newdlg" iconic || fail "$wm allows minimising the dialog, but did not"
      shot root new_record_dialog_minimised
      focus "$main"
      keys alt+r v n
      wm_state "$newdlg" normal || fail "Nový záznam did not bring the minimised dialog back"
      viewable "$newdlg" yes || fail "the dialog is not on the screen after Nový záznam"
      # (openbox shows it coming back from where its icon would be.)
      back_in_place() { x_ask geometry "$newdlg" && [ "$x_reply" = "$placed" ]; }
      wait_for 10 back_in_place ||
        fail "the dialog came back at $(geometry "$newdlg"), not where it was ($placed)"
      above "$newdlg" "$main" || fail "the dialog brought back is not above the main window"
      wait_for 10 active "$newdlg" || fail "the dialog brought back does not have the keyboard"
      ;;
  esac
fi
click "$newdlg" 100 42 # the first field; Tab leads through the others
type_text "Ocimum basilicum"
keys Tab
type_text "Bazalka pravá"
keys Tab
type_text "Lamiaceae"
keys Tab
type_text "hluchavkovité"
keys Tab
type_text "biela"
keys Tab
type_text "Korenistá jednoročná bylina."
shot "$newdlg" new_record_dialog
click "$newdlg" 145 404 # "Vložiť záznam"
gone '^Nov' || fail "the new-record dialog stayed open"

# Select the new plant: into the list, End to its last entry. It has no photo: the notice.
click "$main" 100 150
keys End
answer_message_box "the notice of a missing photo" photo_notice

# Edit it: Alt+R, U (Upraviť záznam); the flower colour becomes "bielofialová".
focus "$main"
keys alt+r u
editdlg=$(window 'prava z') || fail "the edit dialog did not open"
[ -n "$wm" ] && expect_hints "$editdlg" "the edit dialog" DIALOG ""
click "$editdlg" 100 234 # Farba kvetu
keys ctrl+a
type_text "bielofialová"
shot "$editdlg" edit_dialog
click "$editdlg" 149 404 # "Uložiť zmeny"
gone 'prava z' || fail "the edit dialog stayed open"

if [ -n "$wm" ]; then
  # Dúška is edited; while the dialog is open a plant without a photo is selected, whose
  # notice opens above the dialog, and then Echinacea, just to look. The save goes to Dúška.
  select_entry 1 # Dúška materina
  focus "$main"
  keys alt+r u
  editdlg=$(window 'prava z') || fail "the edit dialog did not open on $duska"
  click "$editdlg" 100 234 # Farba kvetu
  keys ctrl+a
  type_text "$duska_colour"
  select_entry 4 # Forzýtia prostredná, which has no photo
  box=$(box_above "the notice with the edit dialog open" "$editdlg" "$main")
  shot "$box" photo_notice_above_the_edit_dialog
  # Meanwhile the dialog stays above the main window; the box is not minimised on its own.
  above "$editdlg" "$main" || fail "the edit dialog went behind the main window under the notice"
  limit 5 xdotool windowminimize "$box" || fail "minimising the notice"
  wm_state "$box" normal || fail "the notice stayed minimised"
  viewable "$box" yes || fail "the notice is not on the screen after a minimise"
  wait_for 10 active "$box" || fail "the notice does not have the keyboard after a minimise"
  target=$box
  keys Return
  gone '^Rastliny$' || fail "the notice stayed open"
  # The keyboard goes back to the main window, whose list was clicked.
  wait_for 10 focused "$main" || fail "the keyboard did not go back to the main window after the notice"
  kept_on_top "$editdlg" yes || fail "the edit dialog is not kept on top after the notice"
  above "$editdlg" "$main" || fail "the edit dialog is not above the main window after the notice"
  select_entry 2 # Echinacea purpurová
  click "$editdlg" 149 404 # "Uložiť zmeny"
  gone 'prava z' || fail "the edit dialog stayed open"

  # With the edit dialog open on another plant, a plant is added while the background
  # picture is missing: the insert completes, then the error box opens above the edit dialog.
  select_entry 0
  focus "$main"
  keys alt+r u
  editdlg=$(window 'prava z') || fail "the edit dialog did not open again"
  focus "$main"
  keys alt+r v n
  newdlg=$(window '^Nov') || fail "the new-record dialog did not open again"
  click "$newdlg" 100 42
  type_text "Mentha spicata"
  keys Tab
  type_text "$mint"
  keys Tab
  type_text "Lamiaceae"
  keys Tab
  type_text "hluchavkovité"
  keys Tab
  type_text "fialová"
  mv "$work/pozadie.jpg" "$work/pozadie.jpg.away"
  click "$newdlg" 145 404 # "Vložiť záznam"
  box=$(box_above "the error box of the missing background" "$editdlg" "$main")
  shot "$box" error_box_of_the_missing_background
  none_shown '^Nov' ||
    fail "the new-record dialog is still open under the error box: the insert did not complete"
  # A termination signal while the box is up asks once the box is answered, above the rest.
  kill -TERM "$program_pid"
  target=$box
  keys Return
  gone '^Rastliny$' || fail "the error box stayed open"
  closing=$(window 'programu$') || fail "SIGTERM under the error box did not ask"
  above "$closing" "$editdlg" "$main" || fail "the closing dialog after the box is not above the others"
  click "$closing" 245 92 # "Zrušiť"
  gone 'programu$' || fail "the closing dialog stayed open after Zrušiť"
  mv "$work/pozadie.jpg.away" "$work/pozadie.jpg"
  kept_on_top "$editdlg" yes || fail "the edit dialog is not kept on top after the error box"
  click "$editdlg" 237 404 # "Zrušiť"
  gone 'prava z' || fail "the edit dialog stayed open after Zrušiť"

  # The save below, with the new-record dialog open.
  focus "$main"
  keys alt+r v n
  newdlg=$(window '^Nov') || fail "the new-record dialog did not open for the save"
fi

# Save: Alt+P (Program), U (Uložiť zmeny); Enter closes the message.
focus "$main"
keys alt+p u
if [ -n "$wm" ]; then
  box=$(box_above "the message after saving" "$newdlg" "$main")
  shot "$box" saved_message_above_the_new_record_dialog
fi
answer_message_box "the message after saving" saved_message
check_data_file "after the save"
saved=$(od -An -v -tx1 "$work/Zoznam")

if [ -n "$wm" ]; then
  kept_on_top "$newdlg" yes || fail "the new-record dialog is not kept on top after the message"
  # The closing dialog opens above the new-record dialog; only a close box, which goes back.
  focus "$main"
  keys alt+p z
  closing=$(window 'programu$') || fail "the closing dialog did not open"
  expect_hints "$closing" "the closing dialog" DIALOG close
  expect_allowed "$closing" "the closing dialog" yes CLOSE
  above "$closing" "$newdlg" "$main" || fail "the closing dialog is not above the others"
  # (The manager names the window active a moment after it has the keyboard.)
  wait_for 10 active "$closing" || fail "the closing dialog does not have the keyboard"
  shot "$closing" closing_dialog_above_the_new_record_dialog
  # The manager's close request, as its close box sends it, goes back.
  limit 5 wmctrl -i -c "$closing" || fail "the closing dialog's close request"
  gone 'programu$' || fail "the closing dialog's close request did not close it"
  kill -0 "$program_pid" 2>/dev/null || fail "the closing dialog's close request ended the program"
  kept_on_top "$newdlg" yes || fail "the new-record dialog is not kept on top again"

  # Program → Minimalizovať takes the dialog along; activating the main window brings both,
  # the main window maximised again.
  focus "$main"
  keys alt+p m
  wm_state "$main" iconic || fail "the main window was not minimised"
  viewable "$newdlg" no || fail "the new-record dialog stayed on the desktop"
  shot root minimised
  focus "$main"
  wm_state "$main" normal || fail "the main window was not restored"
  # The dialog comes back once the program has seen its main window restored, a moment after
  # the window manager has (and Qt may show it in a new window).
  dialog_shown() {
    x_ask search name '^Nov'
    newdlg=${x_reply%% *}
    [ -n "$newdlg" ]
  }
  wait_for 10 dialog_shown || fail "the new-record dialog was not restored with the main window"
  viewable "$newdlg" yes || fail "the new-record dialog was not restored with the main window"
  expect_hints "$newdlg" "the restored new-record dialog" DIALOG ""
  wait_for 10 maximised "$main" || fail "the main window is not maximised after the restore"
  wait_for 10 frame_inside_work_area "$main" >/dev/null ||
    fail "the restored main window does not fit the work area: $(frame_inside_work_area "$main")"
  above "$newdlg" "$main" || fail "the restored dialog is not above the main window"
  kept_on_top "$newdlg" yes || fail "the restored dialog is not kept on top"
  shot "$main" main_window_restored
  shot "$newdlg" new_record_dialog_restored
  click "$newdlg" 237 404 # "Zrušiť"
  gone '^Nov' || fail "the new-record dialog stayed open after Zrušiť"

  # No stay-on-top state is left behind: another program's window, once activated, covers the
  # main window.
  kept_on_top "$main" no || fail "the main window is kept on top after the dialogs closed"
  xclock -geometry 200x200+400+300 >/dev/null 2>&1 &
  clock_pid=$!
  stop_on_exit "$clock_pid"
  # (A window the manager lists whose WM_CLASS names xclock, as wmctrl -lx shows it.)
  clock_shown() {
    local w
    clock=
    x_ask prop root _NET_CLIENT_LIST || return 1
    for w in $x_reply; do
      x_ask prop "$w" WM_CLASS && [[ $x_reply == xclock\ * ]] && clock=$w && return 0
    done
    return 1
  }
  wait_for 10 clock_shown || fail "xclock did not appear"
  limit 5 wmctrl -i -a "$clock" || fail "activating xclock"
  above "$clock" "$main" || fail "another program's window stays below the main window ($(stacking))"
  shot root another_program_above
  kill "$clock_pid" 2>/dev/null

  # Alt+F4 on the main window asks through the closing dialog; "Zrušiť" goes back.
  focus "$main"
  keys alt+F4
  closing=$(window 'programu$') || fail "Alt+F4 on the main window did not ask"
  shot root closing_dialog_on_alt_f4
  click "$closing" 245 92 # "Zrušiť"
  gone 'programu$' || fail "the closing dialog stayed open after Zrušiť"

  # The main window's close request (the task bar's) asks through the closing dialog.
  limit 5 wmctrl -i -c "$main" || fail "the main window's close request"
  closing=$(window 'programu$') || fail "the main window's close request did not ask"
  kill -0 "$program_pid" 2>/dev/null || fail "the main window's close request ended the program"
else
  # A termination signal (the session ending, the terminal closed) asks as a close request
  # does; "Zrušiť" goes on with nothing lost.
  kill -TERM "$program_pid"
  closing=$(window 'programu$') || fail "SIGTERM did not ask through the closing dialog"
  shot "$closing" closing_dialog_on_sigterm
  click "$closing" 245 92 # "Zrušiť"
  gone 'programu$' || fail "the closing dialog stayed open after Zrušiť"
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended on SIGTERM"
  # Leave: Alt+P, Z (Zavrieť) → "Áno" with the mouse, then Enter on the message.
  focus "$main"
  keys alt+p z
  closing=$(window 'programu$') || fail "the closing dialog did not open"
fi
shot "$closing" closing_dialog
shot root main_window_with_closing_dialog
click "$closing" 53 92 # "Áno"
answer_message_box "the message after saving on leaving" saved_on_leaving

# The program ends after its last save; in the sanitizer build its check for leaks, as it
# ends, takes a while as well.
program_ended() { ! kill -0 "$program_pid" 2>/dev/null; }
wait_for 30 program_ended || fail "the program did not end after Áno"
wait "$program_pid"
status=$?
program_pid=
[ "$status" -eq 0 ] || fail "the program ended with status $status"

check_data_file "after leaving"
[ "$saved" = "$(od -An -v -tx1 "$work/Zoznam")" ] || fail "the last save changed the file"
[ -n "$(find "$work" -mindepth 1 -maxdepth 1 ! -name Zoznam ! -name Fotky ! -name pozadie.jpg \
  ! -name '*.log' ! -name screenshots ! -name wm)" ] &&
  fail "files left beside Zoznam: $(ls -A "$work")"

if [ -z "$wm" ]; then
  # Ctrl+C, then the terminal closed while the question is shown: the second request ends the
  # program as "Nie" does, saving nothing.
  cp "$work/Zoznam" "$work/Zoznam.before"
  (cd "$work" && exec "$program") >"$work/program.log" 2>&1 &
  program_pid=$!
  stop_on_exit "$program_pid"
  main=$(window 'rastlín$' 30) || fail "the main window did not appear again"
  kill -INT "$program_pid"
  window 'programu$' >/dev/null || fail "SIGINT did not ask through the closing dialog"
  kill -HUP "$program_pid"
  wait_for 30 program_ended || fail "a second signal with the question shown did not end the program"
  wait "$program_pid"
  status=$?
  program_pid=
  [ "$status" -eq 0 ] || fail "the program ended with status $status on the second signal"
  cmp -s "$work/Zoznam" "$work/Zoznam.before" || fail "the second signal changed Zoznam"
  rm -f "$work/Zoznam.before"
fi

[ -n "${RASTLINY_SCREENSHOTS:-}" ] && develop_shots
echo "PASS"
