#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Without a display the program says so in one line on stderr and ends with status 1, both
# when none is named and when the named one cannot be reached; --help and --version need none,
# and --show-error, the launcher's error box, shows nothing and ends with status 1.
#
#   no_display_test.sh <rastliny executable> <the project's version>
source "$(dirname "$0")/support/x_session.sh"
program=$(realpath "${1:?the rastliny executable}")
version=${2:?the project version}
make_work rastliny-nodisplay
cd "$work" || exit 1

# A display number nothing listens on.
free=
for n in $(seq 200 260); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || { free=$n; break; }
done

cases=(
  "none|env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM|rastliny: Databáza rastlín je okenný program a potrebuje grafické prostredie; nie je nastavený žiadny displej (DISPLAY ani WAYLAND_DISPLAY)."
  "empty|env DISPLAY= WAYLAND_DISPLAY= QT_QPA_PLATFORM=|rastliny: Databáza rastlín je okenný program a potrebuje grafické prostredie; nie je nastavený žiadny displej (DISPLAY ani WAYLAND_DISPLAY)."
  "unreachable X11|env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:$free|rastliny: Databáza rastlín je okenný program a nedá sa spojiť s displejom (DISPLAY=:$free)."
  "unreachable Wayland|env -u DISPLAY -u QT_QPA_PLATFORM WAYLAND_DISPLAY=rastliny-none-$$ XDG_RUNTIME_DIR=$work|rastliny: Databáza rastlín je okenný program a nedá sa spojiť s displejom (WAYLAND_DISPLAY=rastliny-none-$$)."
)
for c in "${cases[@]}"; do
  IFS='|' read -r name environment expected <<<"$c"
  # shellcheck disable=SC2086
  limit 30 $environment "$program" >out 2>err
  status=$?
  [ "$status" -eq 1 ] || fail "$name: status $status, stderr: $(cat err)"
  [ "$(cat err)" = "$expected" ] || fail "$name: stderr was: $(cat err)"
  [ -s out ] && fail "$name: wrote on stdout: $(cat out)"
  [ "$(ls -A | sort | tr '\n' ' ')" = "err out " ] || fail "$name: left files: $(ls -A)"
done

env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --help >out 2>err ||
  fail "--help ended with $?"
grep -q '^Použitie: rastliny$' out || fail "--help printed: $(cat out)"
[ -s err ] && fail "--help wrote on stderr: $(cat err)"

env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --version >out 2>err ||
  fail "--version ended with $?"
[ "$(cat out)" = "rastliny $version" ] || fail "--version printed: $(cat out)"
[ -s err ] && fail "--version wrote on stderr: $(cat err)"
# Anything beside --version is not a request for it: without a display, the usual refusal.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --version x >out 2>err
status=$?
[ "$status" -eq 1 ] && grep -q 'potrebuje grafické prostredie' err ||
  fail "--version x: status $status, stderr: $(cat err)"

# The launcher has written the text on stderr already; without a display the box is left out.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --show-error "Skúška" >out 2>err
status=$?
[ "$status" -eq 1 ] || fail "--show-error without a display: status $status"
[ -s out ] || [ -s err ] && fail "--show-error without a display wrote: $(cat out err)"
echo PASS
