#!/usr/bin/env bash
# The Debian package as a person gets it: built with CPack, installed with apt-get, started
# from its desktop entry's command under a real X server on a fresh home folder; the main
# window "Databáza rastlín" must appear, with the program's icon, running in the new
# catalogue folder; then the package is removed again. Changes the system: root only, and
# only when the build asks for it (RASTLINY_PACKAGE_TEST, which scripts/test.sh sets).
#
#   package_test.sh <build folder>
#
# A screenshot of the window goes to $RASTLINY_SCREENSHOTS when that is set.
set -uo pipefail
build=$(realpath "${1:?the build folder}")
readonly id=local.rastliny.Rastliny

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing a package needs root"
  exit 77
fi
for tool in cpack apt-get dpkg-deb Xvfb xdotool xprop; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/rastliny-package-XXXXXX")
chmod 755 "$work" # apt's download user reads the .deb from here
xvfb_pid=
program_pid=
installed=0
failed=1

cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  if [ "$installed" -eq 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 purge -y -qq rastliny \
      >"$work/remove.log" 2>&1 || { echo "FAIL: removing the package"; cat "$work/remove.log"; failed=1; }
  fi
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
  exit 1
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

# --- An X server, on the first free display of :81 ... :89 ---------------------------------
for n in 81 82 83 84 85 86 87 88 89; do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1366x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    for _ in $(seq 50); do
      DISPLAY=":$n" timeout 2 xdotool getdisplaygeometry >/dev/null 2>&1 && break
      sleep 0.1
    done
    if kill -0 "$xvfb_pid" 2>/dev/null && DISPLAY=":$n" timeout 2 xdotool getdisplaygeometry >/dev/null 2>&1; then
      display=":$n"
      break
    fi
  fi
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=
done
[ -n "$xvfb_pid" ] || fail "no X server could be started on :81 ... :89"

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

window=
for _ in $(seq 150); do
  window=$(DISPLAY=$display xdotool search --onlyvisible --name '^Databáza rastlín$' 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended before its window appeared"
  sleep 0.1
done
[ -n "$window" ] || fail "the window Databáza rastlín did not appear"
sleep 1
[ "$(readlink "/proc/$program_pid/exe")" = /usr/bin/rastliny ] ||
  fail "the desktop entry started $(readlink "/proc/$program_pid/exe"), not /usr/bin/rastliny"
cwd=$(readlink "/proc/$program_pid/cwd")
[ "$cwd" = "$home/Dokumenty/Rastliny" ] || fail "the program works in $cwd, not $home/Dokumenty/Rastliny"
[ "$(ls -A "$cwd" | sort | tr '\n' ' ')" = "Fotky Zoznam pozadie.jpg " ] ||
  fail "the catalogue folder holds: $(ls -A "$cwd")"
# An empty catalogue starts without an error box.
[ -z "$(DISPLAY=$display xdotool search --onlyvisible --name '^Rastliny$' 2>/dev/null)" ] ||
  fail "a message box opened at the first start"
# The window carries the program's icon, in several sizes.
icon=$(DISPLAY=$display xprop -id "$window" -notype 32c _NET_WM_ICON 2>/dev/null | head -c 200)
grep -q '_NET_WM_ICON = ' <<<"$icon" || fail "the window has no icon: $icon"
# X11 docks find the menu entry of the running window by its class.
wm_class=$(DISPLAY=$display xprop -id "$window" WM_CLASS 2>/dev/null)
startup_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
grep -q "\"$startup_class\"" <<<"$wm_class" ||
  fail "the window's $wm_class does not hold the desktop entry's StartupWMClass=$startup_class"
if [ -n "${RASTLINY_SCREENSHOTS:-}" ] && command -v import >/dev/null; then
  mkdir -p "$RASTLINY_SCREENSHOTS"
  DISPLAY=$display timeout 10 import -window "$window" "$RASTLINY_SCREENSHOTS/installed_main_window.png"
  # The icon a menu shows beside the entry: the theme's file of the entry's Icon= name.
  cp "/usr/share/icons/hicolor/48x48/apps/$(sed -n 's/^Icon=//p' "$desktop").png" \
    "$RASTLINY_SCREENSHOTS/menu_entry_icon_48.png"
fi

kill "$program_pid" 2>/dev/null
wait "$program_pid" 2>/dev/null
program_pid=

# --- Remove it: the programs go, the catalogue stays ----------------------------------------
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 purge -y -qq rastliny \
  >"$work/remove.log" 2>&1 || fail "apt-get purge: $(tail -n 20 "$work/remove.log")"
installed=0
for f in /usr/bin/rastliny /usr/bin/rastliny-launcher /usr/bin/rastliny-csv "$desktop"; do
  [ -e "$f" ] && fail "$f is left after removing the package"
done
[ -f "$home/Dokumenty/Rastliny/Zoznam" ] || fail "removing the package removed the catalogue"

failed=0
echo PASS
