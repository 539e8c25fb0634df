#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package as a person gets it: made and installed by README.md's "Installing"
# block, run as it stands by root where there is no sudo, in a copy of the sources; made again
# in a second copy elsewhere, the same .deb byte for byte; every date in it the time its
# sources give; hardened as Debian's packages are, and accepted by lintian (no error, no
# warning, no hardening tag) where lintian is installed; its manual pages found by whatis,
# started from its desktop entry's command under a real X server on a fresh home folder; the
# main window "Databáza rastlín" must appear, with the program's icon, running in the new
# catalogue folder; then the package is removed again. A rastliny package that was installed
# before the test (README's own install, say) is packed up from what dpkg holds of it
# (dpkg-repack), removed for the test and installed again afterwards, its version and its
# mark (installed by hand or as a dependency) as they were. Changes the system: root only,
# and only when the build asks for it (RASTLINY_PACKAGE_TEST, which scripts/test.sh sets).
#
#   package_test.sh <build folder> <source folder>
#
# A screenshot of the window goes to $RASTLINY_SCREENSHOTS when that is set.
source "$(dirname "$0")/support/x_session.sh"
build=$(realpath "${1:?the build folder}")
source_dir=$(realpath "${2:?the source folder}")
readonly id=local.rastliny.Rastliny

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing a package needs root"
  exit 77
fi
need_tools cpack apt-get apt-mark dpkg-deb dpkg-repack Xvfb xdotool xprop flock git tar ar cmp readelf

# One package test at a time on this system, whichever checkout runs it: the package is
# installed into the one system they share.
echo "package: the system's package lock (another checkout's package test may hold it)"
exec 8>/run/lock/rastliny-package-test.lock
flock -w 1800 8 || fail "another package test held the system's package for 30 minutes"

make_work rastliny-package keep
chmod 755 "$work" # apt's download user reads the .deb from here
installed=0
# The two copies of the sources: always in the same places (one test at a time holds the
# lock), so that ccache finds what the last run compiled for the first of them.
copies=${TMPDIR:-/tmp}/rastliny-package-copies
rm -rf "$copies"

saved= # the package that was installed before the test, packed up to be installed again
saved_version=
saved_auto=0

on_failure() { [ -s "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log"; }
# The system's packages as the test found them: the test's package removed, the one that was
# there before installed again.
restore_saved() {
  [ -n "$saved" ] || return 0
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --allow-downgrades "$saved" >"$work/restore.log" 2>&1 || {
    echo "FAIL: installing again the rastliny $saved_version that was there before: $saved"
    cat "$work/restore.log"
    return 1
  }
  if ((saved_auto)); then apt-mark auto rastliny >/dev/null; else apt-mark manual rastliny >/dev/null; fi
  [ "$(dpkg-query -W -f='${Version}' rastliny 2>/dev/null)" = "$saved_version" ] || {
    echo "FAIL: rastliny $(dpkg-query -W -f='${Version}' rastliny) is installed, not $saved_version as before"
    return 1
  }
  echo "package: the rastliny $saved_version that was installed before is installed again"
  saved=
}
on_exit() {
  local status=0
  rm -rf "$copies"
  if [ "$installed" -eq 1 ]; then
    if ! DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 purge -y -qq rastliny \
      >"$work/remove.log" 2>&1; then
      echo "FAIL: removing the package"
      cat "$work/remove.log"
      status=1
    fi
  fi
  # A failure keeps $work, and in it what was packed up, to be installed by hand.
  restore_saved || status=1
  return "$status"
}

# A package installed already: kept as a .deb of what dpkg has of it, then removed, so that
# this test installs and removes its own. A package only half there (its files or its
# configuration) cannot be packed up whole: that is left to the person.
status=$(dpkg-query -W -f='${Status}' rastliny 2>/dev/null || true)
if [ "$status" = "install ok installed" ]; then
  saved_version=$(dpkg-query -W -f='${Version}' rastliny)
  grep -qx rastliny < <(apt-mark showauto 2>/dev/null) && saved_auto=1
  mkdir "$work/saved"
  (cd "$work/saved" && dpkg-repack rastliny) >"$work/repack.log" 2>&1 ||
    fail "rastliny $saved_version is installed and could not be packed up to be installed again afterwards: $(tail -n 20 "$work/repack.log")"
  saved=$(ls "$work"/saved/rastliny_*.deb 2>/dev/null | head -n 1)
  [ -n "$saved" ] || fail "dpkg-repack made no .deb of the installed rastliny $saved_version"
  echo "package: rastliny $saved_version is installed; packed up as $saved, removed for the test and installed again at its end"
  installed=1 # removed below, and by on_exit should the test end before
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 purge -y -qq rastliny \
    >"$work/remove.log" 2>&1 || fail "removing the installed rastliny $saved_version: $(tail -n 20 "$work/remove.log")"
  installed=0
elif [ -n "$status" ] && ! [[ $status =~ (not-installed|config-files)$ ]]; then
  fail "the rastliny package is only partly installed ($status); mend or remove it first (apt-get purge rastliny)"
fi

# The time of every date in a package: "ar" members, the control and data archives' entries.
# dates_of DEB prints each distinct one as seconds since 1970.
dates_of() {
  {
    # The ar headers (60 bytes after the 8 of "!<arch>\n"): the time at byte 16, the size at 48.
    local offset=8 header size total
    total=$(stat -c %s "$1")
    while [ "$offset" -lt "$total" ]; do
      header=$(tail -c +$((offset + 1)) "$1" | head -c 60)
      echo $((10#$(LC_ALL=C tr -d ' ' <<<"${header:16:12}")))
      size=$(LC_ALL=C tr -d ' ' <<<"${header:48:10}")
      offset=$((offset + 60 + size + size % 2))
    done
    for part in --ctrl-tarfile --fsys-tarfile; do
      dpkg-deb "$part" "$1" | TZ=UTC tar -tv --full-time | awk '{print $4 " " $5}' |
        while read -r when; do TZ=UTC date -d "$when UTC" +%s; done
    done
  } | sort -u
}

# --- The package of the build folder: every date in it the last commit's time ----------------
echo "package: the build folder's package"
(cd "$build" && env -u SOURCE_DATE_EPOCH cpack -G DEB -B "$work/cpack") >"$work/cpack.log" 2>&1 ||
  fail "cpack: $(tail -n 20 "$work/cpack.log")"
deb=$(ls "$work"/cpack/rastliny_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no rastliny_*.deb"
if commit_time=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null) && [ -n "$commit_time" ]; then
  [ "$(dates_of "$deb")" = "$commit_time" ] ||
    fail "the package's dates are not the last commit's time $commit_time: $(dates_of "$deb" | tr '\n' ' ')"
fi

# --- README.md's "Installing" block, as it stands, as root where there is no sudo -------------
echo "package: README's Installing block, in a copy of the sources"
# In a copy of the sources, as a person has them: the files of the checkout, not its build
# folders or its history.
copy_sources() {
  mkdir -p "$1"
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -xf - -C "$1" || fail "copying the sources to $1"
  [ -f "$1/CMakeLists.txt" ] || fail "git ls-files in $source_dir listed no sources"
}
one=$copies/one/rastliny
copy_sources "$one"
block=$(awk '/^## Installing$/ {s = 1; next} s && /^## / {exit}
  s && /^```sh$/ {b = 1; next} b && /^```$/ {exit} b' "$source_dir/README.md")
[ -n "$block" ] || fail "README.md's Installing section has no sh block"
mkdir "$work/nosudo"
printf '#!/bin/sh\necho "sudo: command not found" >&2\nexit 127\n' >"$work/nosudo/sudo"
chmod 755 "$work/nosudo/sudo"
# apt-get waits for another's lock on the system's packages rather than fail at once.
echo 'DPkg::Lock::Timeout "600";' >"$work/apt.conf"
echo "README.md's Installing block:"
while IFS= read -r line; do echo "  $line"; done <<<"$block"
installed=1 # from here on, whatever the block got to install is removed on exit
(cd "$one" && env -u SOURCE_DATE_EPOCH PATH="$work/nosudo:$PATH" APT_CONFIG="$work/apt.conf" \
  bash -e -c "$block") </dev/null >"$work/readme.log" 2>&1 ||
  fail "README.md's Installing block as root without sudo: $(tail -n 30 "$work/readme.log")"
dpkg-query -W -f='${Status}' rastliny 2>/dev/null | grep -q 'install ok installed' ||
  fail "README.md's Installing block installed no rastliny package: $(tail -n 30 "$work/readme.log")"
deb=$(ls "$one"/build-package/rastliny_*.deb 2>/dev/null)
[ -f "$deb" ] || fail "README.md's Installing block made no build-package/rastliny_*.deb"

# --- Reproducible: the same sources elsewhere, their files of other times, the same .deb ------
echo "package: the same package made again in a second copy, without ccache"
# Compiled afresh (not from ccache, which would hand back the first copy's objects).
two=$copies/two/elsewhere/rastliny-again
copy_sources "$two"
find "$two" -exec touch -d '2001-02-03 04:05:06' {} +
(cd "$two" && env -u SOURCE_DATE_EPOCH CCACHE_DISABLE=1 bash scripts/package.sh --no-install) \
  </dev/null >"$work/again.log" 2>&1 || fail "scripts/package.sh --no-install: $(tail -n 30 "$work/again.log")"
again=$(ls "$two"/build-package/rastliny_*.deb 2>/dev/null)
[ -f "$again" ] || fail "the second copy made no .deb"
if ! cmp -s "$deb" "$again"; then
  mkdir "$work/a" "$work/b"
  dpkg-deb -R "$deb" "$work/a" && dpkg-deb -R "$again" "$work/b"
  fail "the package made in two places differs: $(cmp "$deb" "$again");
$(diff <(cd "$work/a" && find . -type f -exec md5sum {} + | sort -k 2) \
      <(cd "$work/b" && find . -type f -exec md5sum {} + | sort -k 2))"
fi
# Outside a git checkout, the dates are midnight of the release date CHANGELOG.md gives.
release=$(sed -n 's/^## [^ ]* (\(.*\))$/\1/p' "$source_dir/CHANGELOG.md" | head -n 1)
[ "$(dates_of "$deb")" = "$(date -u -d "$release" +%s)" ] ||
  fail "the package's dates are not $release: $(dates_of "$deb" | tr '\n' ' ')"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for p in qt6-qpa-plugins fonts-liberation qt6-translations-l10n libqt6widgets6 libjpeg62-turbo libc6; do
  grep -Eq "(^|, )$p( |,|$)" <<<"$depends" || fail "the package does not depend on $p"
done
for p in libgtest libbenchmark libqt6test; do
  grep -q "$p" <<<"$depends" && fail "the package depends on the test library $p"
done

# --- Hardened as Debian's own packages, stripped of the compiler's notes -----------------------
echo "package: the programs' hardening"
dpkg-deb -x "$deb" "$work/files"
# The programs' build ids, the same in both copies (the packages were equal): a run that came
# out different shows here beside the runs that did not.
for f in "$work"/files/usr/bin/*; do
  id_note=$(readelf -n "$f" 2>/dev/null | sed -n 's/^ *Build ID: //p')
  [ -z "$id_note" ] || echo "package: ${f##*/} build id $id_note"
done
for f in "$work"/files/usr/bin/*; do
  [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue # programs, not scripts
  program=${f##*/}
  readelf -h "$f" | grep -q 'Type: *DYN' || fail "$program is not a position-independent executable"
  readelf -l "$f" | grep -q GNU_RELRO || fail "$program has no read-only relocations (-z relro)"
  readelf -d "$f" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).* NOW' || fail "$program is not linked -z now"
  symbols=$(readelf --dyn-syms -W "$f")
  grep -q ' __stack_chk_fail' <<<"$symbols" || fail "$program has no stack protector"
  grep -Eq ' __[a-z_]+_chk(@|$)' <<<"$symbols" || fail "$program calls no fortified function"
  readelf -S -W "$f" | grep -q ' \.comment ' && fail "$program keeps its .comment section"
done

# --- Debian's checker: no error, no warning, no hardening missing; the rest is shown ---------
echo "package: lintian"
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian: $(cat "$work/lintian.log")"
  grep -E '^[EW]: ' "$work/lintian.log" && fail "lintian reported the lines above"
  lintian -I --pedantic --tag-display-limit 0 "$deb" >"$work/lintian-all.log" 2>&1
  sed 's/^/  lintian: /' "$work/lintian-all.log"
  grep -E '^[A-Z]: [^ ]+: (hardening-|binary-has-unneeded-section)' "$work/lintian-all.log" &&
    fail "lintian found the programs built without hardening or with unneeded sections (above)"
else
  echo "note: lintian is not installed; the package is not checked by it"
fi

# --- What the block installed --------------------------------------------------------------
echo "package: what the block installed, the manual pages"
desktop=/usr/share/applications/$id.desktop
[ -f "$desktop" ] || fail "no desktop entry at $desktop"
for f in /usr/bin/rastliny /usr/bin/rastliny-launcher /usr/bin/rastliny-csv /usr/bin/rastliny-katalog \
  /usr/share/icons/hicolor/scalable/apps/$id.svg /usr/share/icons/hicolor/48x48/apps/$id.png \
  /usr/share/metainfo/$id.metainfo.xml /usr/share/rastliny/pozadie.jpg; do
  [ -f "$f" ] || fail "not installed: $f"
done
man -w rastliny-csv >/dev/null 2>&1 || [ ! -x /usr/bin/man ] || fail "man rastliny-csv finds no page"
# whatis reads the index mandb makes from the pages' NAME sections, in English and in Slovak.
if command -v mandb >/dev/null && command -v whatis >/dev/null; then
  mandb -q /usr/share/man >/dev/null 2>&1
  for page in rastliny rastliny-csv rastliny-katalog rastliny-launcher; do
    english=$(whatis "$page" 2>/dev/null)
    grep -q "^$page (1) " <<<"$english" || fail "whatis $page finds nothing"
    slovak=$(whatis -L sk "$page" 2>/dev/null)
    grep -q "^$page (1) " <<<"$slovak" && [ "$slovak" != "$english" ] ||
      fail "whatis -L sk $page finds no Slovak page: $slovak"
  done
fi

# --- An X server ---------------------------------------------------------------------------
echo "package: an X server"
start_x
display=$DISPLAY

# --- Start it from the desktop entry, on a fresh home with a Slovak documents folder ----------
echo "package: started from its desktop entry"
home=$work/home
mkdir -p "$home/.config"
# shellcheck disable=SC2016
echo 'XDG_DOCUMENTS_DIR="$HOME/Dokumenty"' >"$home/.config/user-dirs.dirs"
# The entry's own Exec= (its [Desktop Entry] group; the actions have theirs).
exec_line=$(sed -n '/^\[Desktop Entry\]/,/^\[/s/^Exec=//p' "$desktop" | sed 's/ *%[fFuUdDnNickvm]//g')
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
wait_for 30 main_window_shown || fail "the window Databáza rastlín did not appear"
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
  limit 10 import -window "$window" "$RASTLINY_SCREENSHOTS/installed_main_window.png"
  # The icon a menu shows beside the entry: the theme's file of the entry's Icon= name.
  cp "/usr/share/icons/hicolor/48x48/apps/$(sed -n 's/^Icon=//p' "$desktop").png" \
    "$RASTLINY_SCREENSHOTS/menu_entry_icon_48.png"
fi

kill -KILL "$program_pid" 2>/dev/null  # TERM would ask through the closing dialog
wait "$program_pid" 2>/dev/null

# --- Remove it: the programs go, the catalogue stays ----------------------------------------
echo "package: removed"
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 purge -y -qq rastliny \
  >"$work/remove.log" 2>&1 || fail "apt-get purge: $(tail -n 20 "$work/remove.log")"
installed=0
for f in /usr/bin/rastliny /usr/bin/rastliny-launcher /usr/bin/rastliny-csv /usr/bin/rastliny-katalog \
  "$desktop"; do
  [ -e "$f" ] && fail "$f is left after removing the package"
done
[ -f "$home/Dokumenty/Rastliny/Zoznam" ] || fail "removing the package removed the catalogue"

echo PASS
