#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The desktop entry's two actions, installed, run as a desktop runs them (their Exec= lines)
# on an X server, in the catalogue folder the launcher chooses: "Katalóg na tlač" writes the
# catalogue page there and opens it with xdg-open, "Kontrola fotografií" the photo report page;
# both count the photos in a notification (notify-send) that ends with what was done. A
# catalogue the program refuses ends in the program's error box, and nothing is opened. The
# desktop's xdg-open and notify-send are stand-ins that write down how they were called.
#
#   katalog_desktop_test.sh <build folder>
source "$(dirname "$0")/support/x_session.sh"
need_tools Xvfb xdotool desktop-file-validate
build=$(realpath "${1:?the build folder}")
make_work rastliny-katalog-desktop
readonly id=local.rastliny.Rastliny

DESTDIR=$work/root cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
  fail "cmake --install: $(cat "$work/install.log")"
desktop=$work/root/usr/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"

# The desktop's own commands, as stand-ins.
mkdir -p "$work/desktop"
cat >"$work/desktop/xdg-open" <<'STUB'
#!/bin/sh
printf '%s\n' "$*" >>"$DESKTOP_LOG/xdg-open"
STUB
cat >"$work/desktop/notify-send" <<'STUB'
#!/bin/sh
printf '%s\n' "$*" >>"$DESKTOP_LOG/notify-send"
for a in "$@"; do [ "$a" = --print-id ] && echo 17; done
exit 0
STUB
chmod 755 "$work/desktop/xdg-open" "$work/desktop/notify-send"
path=$work/root/usr/bin:$work/desktop:$PATH

home=$work/home
mkdir -p "$home/Rastliny"
cp -r "$(dirname "$0")/../examples/catalogue/." "$home/Rastliny/"
start_x

# Runs the Exec= line of action $1 as the desktop would; sets status and $log.
run_action() {
  local exec_line
  exec_line=$(sed -n "/^\\[Desktop Action $1\\]/,/^\\[/s/^Exec=//p" "$desktop")
  [ -n "$exec_line" ] || fail "no action $1 in the desktop entry"
  log=$work/log.$1
  rm -rf "$log" && mkdir "$log"
  # shellcheck disable=SC2086 # the Exec= line's words, as a desktop splits them
  env -i PATH="$path" HOME="$home" DISPLAY="$DISPLAY" DESKTOP_LOG="$log" timeout "$((120 * time_factor))" $exec_line \
    >"$log/out" 2>"$log/err"
  status=$?
}

# --- Katalóg na tlač ------------------------------------------------------------------------
run_action katalog
[ "$status" -eq 0 ] || fail "Katalóg na tlač ended with $status: $(cat "$log/err")"
page="$home/Rastliny/Katalóg rastlín.html"
[ -s "$page" ] || fail "no catalogue page in the catalogue folder"
grep -q '<h1>Katalóg rastlín</h1>' "$page" || fail "the page is not the catalogue"
[ "$(cat "$log/xdg-open")" = "$page" ] || fail "xdg-open was called so: $(cat "$log/xdg-open")"
notes=$log/notify-send
grep -q -- '--print-id' "$notes" || fail "no notification was shown: $(cat "$notes" 2>/dev/null)"
grep -q -- '--replace-id=17 .*--hint=int:value:100 Katalóg na tlač Fotografie: 47 z 47' "$notes" ||
  fault "the notification did not count to the end: $(cat "$notes")"
[ "$(tail -n 1 "$notes")" = "--replace-id=17 --app-name=Databáza rastlín --icon=$id --expire-time=8000 Katalóg na tlač Katalóg je v Katalóg rastlín.html: 47 rastlín, 43 s fotografiou." ] ||
  fault "the last notification: $(tail -n 1 "$notes")"
[ "$(wc -l <"$notes")" -le 13 ] || fault "more notifications than tenths: $(wc -l <"$notes")"
[ -s "$log/err" ] && fault "the action wrote on stderr: $(cat "$log/err")"

# --- Kontrola fotografií --------------------------------------------------------------------
run_action fotky
[ "$status" -eq 0 ] || fail "Kontrola fotografií ended with $status: $(cat "$log/err")"
report="$home/Rastliny/Kontrola fotografií.html"
[ "$(cat "$log/xdg-open")" = "$report" ] || fail "xdg-open was called so: $(cat "$log/xdg-open")"
grep -q '<p>  Lipa malolistá – chýba Fotky/Lipa malolistá.jpg</p>' "$report" ||
  fault "the report page lacks a plant without a photo"
grep -q 'Spolu: 47 rastlín, 43 s fotografiou, 4 bez fotografie' "$log/notify-send" ||
  fault "the last notification: $(tail -n 1 "$log/notify-send")"

# --- A catalogue the program refuses: its message in the error box, nothing opened ----------
# Runs action $1, which ends in the error box, and answers the box.
run_refused_action() {
  local runner box=
  run_action "$1" &
  runner=$!
  box_shown() {
    x_ask search name '^Rastliny$'
    box=${x_reply%% *}
    [ -n "$box" ]
  }
  wait_for 30 box_shown || fail "no error box appeared for action $1 ($2)"
  limit 5 xdotool windowfocus --sync "$box" 2>/dev/null || fail "focus on the error box"
  limit 5 xdotool key Return || fail "the key Enter"
  wait "$runner"
  log=$work/log.$1
}
head -c 1000 "$home/Rastliny/Zoznam" >"$work/torn" && cp "$home/Rastliny/Zoznam" "$work/whole" &&
  mv "$work/torn" "$home/Rastliny/Zoznam"
rm "$page"
run_refused_action katalog "a torn catalogue"
grep -qx 'rastliny-launcher: Katalóg na tlač: Zoznam: Read beyond end of file; nezapísalo sa nič' "$log/err" ||
  fault "the refusal said: $(cat "$log/err")"
[ -e "$log/xdg-open" ] && fault "a page was opened after a refusal"
[ -e "$page" ] && fault "a page was written after a refusal"
mv "$work/whole" "$home/Rastliny/Zoznam"

# --- rastliny-katalog ended by a signal (a crash, the system out of memory): said so --------
# The last photo warning it gave before is not the reason. A stand-in gives such a warning
# and ends by the signal.
katalog=$work/root/usr/bin/rastliny-katalog
mv "$katalog" "$katalog.real"
for signal in SEGV KILL; do
  printf '#!/bin/sh\necho "rastliny-katalog: Fotky/Mak vlčí.jpg: nie je to súbor JPEG, ale obrázok PNG" >&2\nkill -%s $$\n' \
    "$signal" >"$katalog"
  chmod 755 "$katalog"
  run_refused_action katalog "SIG$signal"
  said=$(grep -v 'Mak vlčí' "$log/err")
  case $signal in
    SEGV) expected="rastliny-launcher: Katalóg na tlač: rastliny-katalog sa nečakane skončil (signál SIGSEGV); nezapísalo sa nič" ;;
    KILL) expected="rastliny-launcher: Katalóg na tlač: rastliny-katalog sa nečakane skončil (signál SIGKILL; takto ho ukončí aj systém, keď mu nestačí pamäť); nezapísalo sa nič" ;;
  esac
  [ "$said" = "$expected" ] || fault "SIG$signal: the launcher said: $(cat "$log/err")"
  [ -e "$log/xdg-open" ] && fault "SIG$signal: a page was opened"
done
mv "$katalog.real" "$katalog"

# --- A folder name with control characters: shown, each as "?", in the refusal --------------
home=$work/$'home\e]0;X\a\xc2\x9b'
mkdir -p "$home" && echo "not a folder" >"$home/Rastliny"
run_refused_action katalog "a file in the catalogue folder's place"
# shellcheck disable=SC1111 # the Slovak quotation marks are the texts' own
[ "$(cat "$log/err")" = "rastliny-launcher: $work/home?]0;X??/Rastliny nie je priečinok; presuňte ho alebo premenujte, aby sa na jeho mieste mohol vytvoriť priečinok katalógu" ] ||
  fault "the refusal named the folder so: $(cat -v "$log/err")"
end_if_faults
echo PASS
