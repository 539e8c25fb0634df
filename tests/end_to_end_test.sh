#!/usr/bin/env bash
# The whole program under a real X server, driven as a person would with mouse and keyboard:
# select a name, add a plant, edit it, save through the menu, leave through "Zavrieť" → "Áno";
# then the data file's bytes are checked.
#
#   end_to_end_test.sh <rastliny executable> <catalogue folder with Zoznam, Fotky, pozadie.jpg>
#
# Screenshots of the four windows go to $RASTLINY_SCREENSHOTS when it is set, otherwise to the
# test's temporary folder, which is removed when the test passes and kept when it fails. Every wait has a time limit; the
# X server and the program are stopped by their process ids on exit.
set -uo pipefail

program=$(realpath "${1:?the rastliny executable}")
catalogue=$(realpath "${2:?the catalogue folder}")
readonly record=471

for tool in Xvfb xdotool setxkbmap import iconv cmp od; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/rastliny-e2e-XXXXXX")
shots=${RASTLINY_SCREENSHOTS:-$work/screenshots}
mkdir -p "$shots"
xvfb_pid=
program_pid=
failed=1

cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  if [ "$failed" -eq 0 ]; then
    rm -rf "$work"
  else
    echo "kept for inspection: $work"
  fi
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  [ -s "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log"
  [ -n "$xvfb_pid" ] && import -window root "$shots/at_failure.png" 2>/dev/null
  exit 1
}

# --- The X server, on the first free display of :91 ... :99 -------------------------------
for n in 91 92 93 94 95 96 97 98 99; do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1366x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  # Ours only if it still runs (another server may have taken the number meanwhile) and
  # answers.
  if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    for _ in $(seq 50); do
      DISPLAY=":$n" timeout 2 xdotool getdisplaygeometry >/dev/null 2>&1 && break
      sleep 0.1
    done
    if kill -0 "$xvfb_pid" 2>/dev/null &&
      DISPLAY=":$n" timeout 2 xdotool getdisplaygeometry >/dev/null 2>&1; then
      export DISPLAY=":$n"
      break
    fi
  fi
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=
done
[ -n "$xvfb_pid" ] || fail "no X server could be started on :91 ... :99"
# A Slovak keyboard, as the program's user has: its letters with diacritics are real keys.
# Without them xdotool lends a spare key code to each such letter for a moment, and a letter
# typed before the program has seen the new mapping is lost.
# (-noreset above keeps it: the server would otherwise reset its keyboard when setxkbmap, its
# only client, disconnects.)
timeout 5 setxkbmap sk || fail "setxkbmap sk"
timeout 5 setxkbmap -query | grep -Eq '^layout: +sk$' || fail "the Slovak keyboard did not stick"
unset QT_QPA_PLATFORM QT_SCALE_FACTOR WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

# --- The working folder: the sample catalogue ----------------------------------------------
cp -r "$catalogue/Zoznam" "$catalogue/Fotky" "$catalogue/pozadie.jpg" "$work/" ||
  fail "cannot copy the catalogue from $catalogue"
original_size=$(stat -c %s "$work/Zoznam")
((original_size % record == 0 && original_size > 0)) || fail "the sample Zoznam is not whole records"
original_count=$((original_size / record))

# --- Helpers ------------------------------------------------------------------------------
# The id of the visible window whose name matches the pattern; waits up to 10 s.
window() {
  local id
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
    if [ -n "$id" ]; then
      sleep 0.3 # mapped; let it take its first events
      echo "$id"
      return 0
    fi
    kill -0 "$program_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Waits up to 10 s until no visible window matches the pattern.
gone() {
  for _ in $(seq 100); do
    [ -z "$(xdotool search --onlyvisible --name "$1" 2>/dev/null)" ] && return 0
    sleep 0.1
  done
  return 1
}

# A left click at a point of a window, in its own coordinates.
click() {
  timeout 5 xdotool mousemove --window "$1" "$2" "$3" click 1 || fail "click at $2,$3"
  sleep 0.3
}

# Gives a window the keyboard focus, as a window manager would when the user clicks it.
focus() {
  timeout 5 xdotool windowfocus --sync "$1" 2>/dev/null || fail "focus on window $1"
  sleep 0.2
}

keys() {
  timeout 5 xdotool key --delay 60 "$@" || fail "keys $*"
  sleep 0.4
}

type_text() {
  timeout 20 xdotool type --delay 30 "$1" || fail "typing $1"
  sleep 0.2
}

shot() {
  timeout 10 import -window "$1" "$shots/$2.png" || fail "screenshot $2"
}

# The message box (captioned with the program's title): Enter closes it.
answer_message_box() {
  local box
  box=$(window '^Rastliny$') || fail "no message box: $1"
  shot "$box" "$2"
  keys Return
  gone '^Rastliny$' || fail "the message box stayed open: $1"
}

# The bytes of a text field of record k (1-based) of a file, from its length byte.
field() {  # file k offset
  local start=$((($2 - 1) * record + $3))
  local length
  length=$(od -An -tu1 -j "$start" -N1 "$1" | tr -d ' ')
  dd if="$1" bs=1 skip=$((start + 1)) count="$length" status=none
}

cp1250() { printf '%s' "$1" | iconv -f UTF-8 -t CP1250; }

expect_field() {  # file k offset utf8-text what
  cmp -s <(field "$1" "$2" "$3") <(cp1250 "$4") ||
    fail "$5 of record $2 is '$(field "$1" "$2" "$3" | iconv -f CP1250 -t UTF-8)', not '$4'"
}

# The file holds the original records, then the new plant as edited.
check_data_file() {  # when
  local file="$work/Zoznam" size
  size=$(stat -c %s "$file")
  [ "$size" -eq $(((original_count + 1) * record)) ] ||
    fail "$1: Zoznam has $size bytes, not $(((original_count + 1) * record))"
  local n=$((original_count + 1))
  expect_field "$file" "$n" 0 "Ocimum basilicum" "$1: the Latin name"
  expect_field "$file" "$n" 51 "Bazalka pravá" "$1: the Slovak name"
  expect_field "$file" "$n" 102 "Lamiaceae" "$1: the Latin family"
  expect_field "$file" "$n" 133 "hluchavkovité" "$1: the Slovak family"
  expect_field "$file" "$n" 164 "Korenistá jednoročná bylina." "$1: the description"
  expect_field "$file" "$n" 420 "bielofialová" "$1: the edited flower colour"
  # The other records are the catalogue's, each byte for byte (now in sorted order).
  cmp -s <(head -c "$original_size" "$file" | od -An -v -tx1 -w$record | sort) \
    <(od -An -v -tx1 -w$record "$catalogue/Zoznam" | sort) ||
    fail "$1: the catalogue's records were not kept as they were"
}

# --- The run ------------------------------------------------------------------------------
(cd "$work" && exec "$program") >"$work/program.log" 2>&1 &
program_pid=$!

main=$(window 'rastlín$') || fail "the main window did not appear"
sleep 0.5
shot "$main" main_window_at_start

# Select a name with the mouse: it has a photo, so no notice.
click "$main" 100 150
[ -z "$(xdotool search --onlyvisible --name '^Rastliny$' 2>/dev/null)" ] ||
  fail "a box opened on selecting a plant that has a photo"
shot "$main" main_window_selected

# A new plant, through the menu from the keyboard: Alt+R (Úpravy), V (Vložiť), N (Nový záznam).
focus "$main"
keys alt+r v n
newdlg=$(window '^Nov') || fail "the new-record dialog did not open"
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
click "$editdlg" 100 234 # Farba kvetu
keys ctrl+a
type_text "bielofialová"
shot "$editdlg" edit_dialog
click "$editdlg" 149 404 # "Uložiť zmeny"
gone 'prava z' || fail "the edit dialog stayed open"

# Save: Alt+P (Program), U (Uložiť zmeny); Enter closes the message.
focus "$main"
keys alt+p u
answer_message_box "the message after saving" saved_message
check_data_file "after the save"
saved=$(od -An -v -tx1 "$work/Zoznam")

# Leave: Alt+P, Z (Zavrieť) → "Áno" with the mouse, then Enter on the message.
focus "$main"
keys alt+p z
closing=$(window 'programu$') || fail "the closing dialog did not open"
shot "$closing" closing_dialog
shot root main_window_with_closing_dialog
click "$closing" 53 92 # "Áno"
answer_message_box "the message after saving on leaving" saved_on_leaving

for _ in $(seq 100); do
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$program_pid" 2>/dev/null; then
  fail "the program did not end after Áno"
fi
wait "$program_pid"
status=$?
program_pid=
[ "$status" -eq 0 ] || fail "the program ended with status $status"

check_data_file "after leaving"
[ "$saved" = "$(od -An -v -tx1 "$work/Zoznam")" ] || fail "the last save changed the file"
ls -A "$work" | grep -qv -e '^Zoznam$' -e '^Fotky$' -e '^pozadie.jpg$' -e '\.log$' -e '^screenshots$' &&
  fail "files left beside Zoznam: $(ls -A "$work")"

failed=0
echo "PASS"
