#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package as a person gets it: built with CPack, accepted by lintian (no error, no
# warning) where lintian is installed, installed with apt-get, its manual pages found by
# whatis, started from its desktop entry's command under a real X server on a fresh home
# folder; the main window "Databáza rastlín" must appear, with the program's icon, running in
# the new catalogue folder; then the package is removed again. Changes the system: root only, and
# only when the build asks for it (RASTLINY_PACKAGE_TEST, which scripts/test.sh sets).
#
#   package_test.sh <build folder>
#
# A screenshot of the window goes to $RASTLINY_SCREENSHOTS when that is set.
source "$(dirname "$0")/support/x_session.sh"
build=$(realpath "${1:?the build folder}")
readonly id=local.rastliny.Rastliny

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing a package needs root"
  exit 77
fi
need_tools cpack apt-get dpkg-deb Xvfb xdotool xprop flock

# One package test at a time on this system, whichever checkout runs it: the package is
# installed into the one system they share.
exec 8>/run/lock/rastliny-package-test.lock
flock -w 1800 8 || fail "another package test held the system's package for 30 minutes"

make_work rastliny-package keep
chmod 755 "$work" # apt's download user reads the .deb from here
installed=0

on_failure() { [ -s "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log"; }
on_exit() {
  [ "$installed" -eq 1 ] || return 0
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 purge -y -qq rastliny \
    >"$work/remove.log" 2>&1 && return 0
  echo "FAIL: removing the package"
  cat "$work/remove.log"
  return 1
}

if dpkg-query -W -f='${Status}' rastliny 2>/dev/null | grep -q 'install ok installed'; then
  fail "a rastliny package is installed already; remove it first (apt-get purge rastliny)"
fi

# --- Build the package ----------------------------------------------------------------------
(cd "$build" && cpack -G DEB -B "$work/cpack") >"$work/cpack.log" 2>&1 ||
  fail "cpack: $(tail -n 20 "$work/cpack.log")"
deb=$(ls "$work"/cpack/rastliny_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no rastliny_*.deb"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for p in qt6-qpa-plugins fonts-liberation qt6-translations-l10n libqt6widgets6 libjpeg62-turbo libc6; do
  grep -Eq "(^|, )$p( |,|$)" <<<"$depends" || fail "the package does not depend on $p"
done
for p in libgtest libbenchmark libqt6test; do
  grep -q "$p" <<<"$depends" && fail "the package depends on the test library $p"
done

# --- Debian's checker: no error and no warning; the rest is shown for the log ---------------
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian: $(cat "$work/lintian.log")"
  grep -E '^[EW]: ' "$work/lintian.log" && fail "lintian reported the lines above"
  lintian --display-info --pedantic --tag-display-limit 0 "$deb" 2>&1 | sed 's/^/  lintian: /'
else
  echo "note: lintian is not installed; the package is not checked by it"
fi

# --- Install it as a person would -------------------------------------------------------------
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "$deb" \
  >"$work/install.log" 2>&1 || fail "apt-get install: $(tail -n 20 "$work/install.log")"
installed=1
desktop=/usr/share/applications/$id.desktop
[ -f "$desktop" ] || fail "no desktop entry at $desktop"
for f in /usr/bin/rastliny /usr/bin/rastliny-launcher /usr/bin/rastliny-csv \
  /usr/share/icons/hicolor/scalable/apps/$id.svg /usr/share/icons/hicolor/48x48/apps/$id.png \
  /usr/share/metainfo/$id.metainfo.xml /usr/share/rastliny/pozadie.jpg; do
  [ -f "$f" ] || fail "not installed: $f"
done
man -w rastliny-csv >/dev/null 2>&1 || [ ! -x /usr/bin/man ] || fail "man rastliny-csv finds no page"
# whatis reads the index mandb makes from the pages' NAME sections, in English and in Slovak.
if command -v mandb >/dev/null && command -v whatis >/dev/null; then
  mandb -q /usr/share/man >/dev/null 2>&1
  for page in rastliny rastliny-csv rastliny-launcher; do
    english=$(whatis "$page" 2>/dev/null)
    grep -q "^$page (1) " <<<"$english" || fail "whatis $page finds nothing"
    slovak=$(whatis -L sk "$page" 2>/dev/null)
    grep -q "^$page (1) " <<<"$slovak" && [ "$slovak" != "$english" ] ||
      fail "whatis -L sk $page finds no Slovak page: $slovak"
  done
fi

# --- An X server ---------------------------------------------------------------------------
start_x
display=$DISPLAY

# --- Start it from the desktop entry, on a fresh home with a Slovak documents folder ----------
home=$work/home
mkdir -p "$home/.config"
# shellcheck disable=SC2016
echo 'XDG_DOCUMENTS_DIR="$HOME/Dokumenty"' >"$home/.config/user-dirs.dirs"
exec_line=$(sed -n 's/^Exec=//p' "$desktop" | sed 's/ *%[fFuUdDnNickvm]//g')
[ -n "$exec_line" ] || fail "the desktop entry has no Exec"
# The session a menu gives: the user's home and display, no Qt platform chosen by hand.
# shellcheck disable=SC2086
(cd / && exec env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" DISPLAY="$display" \
  LANG=C.UTF-8 $exec_line) >"$work/program.log" 2>&1 &
program_pid=$!
stop_on_exit "$program_pid"

window=
main_window_shown() {
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended before its window appeared"
  window=$(xdotool search --onlyvisible --name '^Databáza rastlín$' 2>/dev/null | head -n 1)
  [ -n "$window" ]
}
wait_for 15 main_window_shown || fail "the window Databáza rastlín did not appear"
# The start's boxes all come before the main window is first shown, and each waits for its
# answer: the window on the screen is the proof that the start opened none (checked below).
[ "$(readlink "/proc/$program_pid/exe")" = /usr/bin/rastliny ] ||
  fail "the desktop entry started $(readlink "/proc/$program_pid/exe"), not /usr/bin/rastliny"
cwd=$(readlink "/proc/$program_pid/cwd")
[ "$cwd" = "$home/Dokumenty/Rastliny" ] || fail "the program works in $cwd, not $home/Dokumenty/Rastliny"
[ "$(ls -A -I .rastliny-zamok "$cwd" | sort | tr '\n' ' ')" = "Fotky Zoznam pozadie.jpg " ] ||
  fail "the catalogue folder holds: $(ls -A "$cwd")"
# Beside the lock it holds on the folder, the program says who holds it.
grep -q "^program $program_pid [0-9]*\$" "$cwd/.rastliny-zamok" 2>/dev/null ||
  fail "the lock's holder file says: $(cat "$cwd/.rastliny-zamok" 2>&1)"
# An empty catalogue starts without an error box.
[ -z "$(xdotool search --onlyvisible --name '^Rastliny$' 2>/dev/null)" ] ||
  fail "a message box opened at the first start"
# The window carries the program's icon, in several sizes.
icon=$(xprop -id "$window" -notype 32c _NET_WM_ICON 2>/dev/null | head -c 200)
grep -q '_NET_WM_ICON = ' <<<"$icon" || fail "the window has no icon: $icon"
# X11 docks find the menu entry of the running window by its class.
wm_class=$(xprop -id "$window" WM_CLASS 2>/dev/null)
startup_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
grep -q "\"$startup_class\"" <<<"$wm_class" ||
  fail "the window's $wm_class does not hold the desktop entry's StartupWMClass=$startup_class"
if [ -n "${RASTLINY_SCREENSHOTS:-}" ] && command -v import >/dev/null; then
  mkdir -p "$RASTLINY_SCREENSHOTS"
  timeout 10 import -window "$window" "$RASTLINY_SCREENSHOTS/installed_main_window.png"
  # The icon a menu shows beside the entry: the theme's file of the entry's Icon= name.
  cp "/usr/share/icons/hicolor/48x48/apps/$(sed -n 's/^Icon=//p' "$desktop").png" \
    "$RASTLINY_SCREENSHOTS/menu_entry_icon_48.png"
fi

kill -KILL "$program_pid" 2>/dev/null  # TERM would ask through the closing dialog
wait "$program_pid" 2>/dev/null

# --- Remove it: the programs go, the catalogue stays ----------------------------------------
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 purge -y -qq rastliny \
  >"$work/remove.log" 2>&1 || fail "apt-get purge: $(tail -n 20 "$work/remove.log")"
installed=0
for f in /usr/bin/rastliny /usr/bin/rastliny-launcher /usr/bin/rastliny-csv "$desktop"; do
  [ -e "$f" ] && fail "$f is left after removing the package"
done
[ -f "$home/Dokumenty/Rastliny/Zoznam" ] || fail "removing the package removed the catalogue"

echo PASS
