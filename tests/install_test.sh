#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The install into a staging folder: every file in its freedesktop place under the prefix,
# the installed desktop entry and AppStream data valid and pointing at what was installed,
# the icons of their sizes, the manual pages readable and found by whatis in English and
# Slovak, the licence, and the one version in the programs, the pages, the AppStream release
# and the changelog.
#
#   install_test.sh <build folder> <source folder> <the project's version>
source "$(dirname "$0")/support/x_session.sh"
build=$(realpath "${1:?the build folder}")
source=$(realpath "${2:?the source folder}")
version=${3:?the project version}
make_work rastliny-install
readonly id=local.rastliny.Rastliny

DESTDIR=$work/root cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
  fail "cmake --install: $(cat "$work/install.log")"
root=$work/root/usr

expected=(
  bin/rastliny bin/rastliny-csv bin/rastliny-katalog bin/rastliny-launcher
  "share/applications/$id.desktop"
  "share/metainfo/$id.metainfo.xml"
  "share/icons/hicolor/scalable/apps/$id.svg"
  share/rastliny/pozadie.jpg
  share/man/man1/rastliny.1.gz share/man/man1/rastliny-csv.1.gz
  share/man/man1/rastliny-katalog.1.gz share/man/man1/rastliny-launcher.1.gz
  share/man/sk/man1/rastliny.1.gz share/man/sk/man1/rastliny-csv.1.gz
  share/man/sk/man1/rastliny-katalog.1.gz share/man/sk/man1/rastliny-launcher.1.gz
  share/doc/rastliny/copyright share/doc/rastliny/changelog.gz
)
sizes=(16 22 24 32 48 64 128 256)
for s in "${sizes[@]}"; do expected+=("share/icons/hicolor/${s}x$s/apps/$id.png"); done
for f in "${expected[@]}"; do
  [ -f "$root/$f" ] || fail "not installed: /usr/$f"
done
# Nothing else: no test program, no library, no header.
actual=$(cd "$root" && find . -type f | sed 's|^\./||' | sort)
[ "$actual" = "$(printf '%s\n' "${expected[@]}" | sort)" ] ||
  fail "installed files differ: $(diff <(printf '%s\n' "${expected[@]}" | sort) <(echo "$actual"))"
for b in rastliny rastliny-csv rastliny-katalog rastliny-launcher; do
  [ -x "$root/bin/$b" ] || fail "/usr/bin/$b is not executable"
done
cmp -s "$root/share/rastliny/pozadie.jpg" "$source/examples/catalogue/pozadie.jpg" ||
  fail "pozadie.jpg is not the sample's background"

# The desktop entry: valid, starts an installed command, names the installed icon.
desktop=$root/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
# Every Exec= line (the entry's and its actions') starts an installed command; every icon is
# the installed one.
while IFS= read -r exec_line; do
  [ -x "$root/bin/${exec_line%% *}" ] || fail "Exec=$exec_line is not an installed command"
done < <(sed -n 's/^Exec=//p' "$desktop")
[ "$(sed -n 's/^Icon=//p' "$desktop" | sort -u)" = "$id" ] || fail "Icon= is not $id"
# The menu shows the window's own name in every language.
main_group=$(sed -n '/^\[Desktop Entry\]/,/^\[/p' "$desktop")
[ "$(grep '^Name' <<<"$main_group")" = 'Name=Databáza rastlín' ] ||
  fail "the menu entry is not named Databáza rastlín alone: $(grep '^Name' <<<"$main_group")"
# Its two actions, by their Slovak names, run the launcher's two options.
[ "$(sed -n 's/^Actions=//p' "$desktop")" = 'katalog;fotky;' ] || fail "the actions are not katalog and fotky"
for action in "katalog|Katalóg na tlač|--katalog" "fotky|Kontrola fotografií|--fotky"; do
  IFS='|' read -r key name option <<<"$action"
  group=$(sed -n "/^\\[Desktop Action $key\\]/,/^\\[/p" "$desktop")
  grep -qx "Name=$name" <<<"$group" || fail "the action $key is not named $name"
  grep -qx "Exec=rastliny-launcher $option" <<<"$group" || fail "the action $key does not run the launcher $option"
done

# The AppStream data: valid, launches this desktop entry, Slovak name and summary, and no
# screenshot address that nothing serves.
meta=$root/share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net "$meta" || fail "appstreamcli validate"
grep -q "<id>$id</id>" "$meta" || fail "the component id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$meta" ||
  fail "the AppStream data does not launch $id.desktop"
[ "$(grep -c '<name' "$meta")" -eq 1 ] && grep -q '<name>Databáza rastlín</name>' "$meta" ||
  fail "the name is not Databáza rastlín alone"
grep -q '<summary>Vlastný katalóg rastlín s fotografiami</summary>' "$meta" || fail "no Slovak summary"
grep -qi 'screenshot' "$meta" && fail "a screenshot is referenced"

# The icons: each PNG of its size, the SVG well-formed.
for s in "${sizes[@]}"; do
  got=$(identify -format '%wx%h' "$root/share/icons/hicolor/${s}x$s/apps/$id.png") ||
    fail "identify ${s}x$s"
  [ "$got" = "${s}x$s" ] || fail "the ${s}x$s icon is $got"
done
xmllint --noout "$root/share/icons/hicolor/scalable/apps/$id.svg" || fail "the SVG is not well-formed XML"

# The manual pages, English and Slovak: groff reads them without a warning, each names its
# command in a NAME section that whatis finds (lexgrog reads it as mandb does), and each
# carries the version.
for dir in man1 sk/man1; do
  for page in rastliny rastliny-csv rastliny-katalog rastliny-launcher; do
    file=$root/share/man/$dir/$page.1.gz
    warnings=$(zcat "$file" | groff -k -Kutf8 -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "$dir/$page.1: $warnings"
    if command -v lexgrog >/dev/null; then
      whatis=$(lexgrog "$file" 2>&1) || fail "$dir/$page.1: whatis finds no NAME section: $whatis"
      grep -q "\"$page - " <<<"$whatis" || fail "$dir/$page.1: whatis reads $whatis"
    fi
    zcat "$file" | grep -q "^$page \\\\-" || fail "$dir/$page.1 has no NAME line"
    zcat "$file" | head -n 1 | grep -q " \"rastliny $version\" " ||
      fail "$dir/$page.1 does not carry version $version: $(zcat "$file" | head -n 1)"
  done
done

# The version: the programs print it, without a display.
for b in rastliny rastliny-csv rastliny-katalog; do
  got=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/bin/$b" --version) ||
    fail "$b --version ended with $?"
  [ "$got" = "$b $version" ] || fail "$b --version printed: $got"
done
# Every option of rastliny, the same in --help, in each manual page's synopsis and in its
# options section, and no other.
help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/bin/rastliny" --help) ||
  fail "rastliny --help ended with $?"
help_options=$(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u | tr '\n' ' ')
for dir in man1 sk/man1; do
  page=$(zcat "$root/share/man/$dir/rastliny.1.gz" | sed 's/\\-/-/g')
  options=$(awk '/^\.SH (OPTIONS|VOĽBY)$/ {s = 1; next} /^\.SH / {s = 0} s && /^\.TP$/ {getline; print}' \
    <<<"$page" | grep -o -- '--[a-z][a-z-]*' | sort -u | tr '\n' ' ')
  synopsis=$(awk '/^\.SH (SYNOPSIS|POUŽITIE)$/ {s = 1; next} /^\.SH / {s = 0} s' <<<"$page" |
    grep -o -- '--[a-z][a-z-]*' | sort -u | tr '\n' ' ')
  [ "$options" = "--help --show-error --version " ] || fail "$dir/rastliny.1 describes the options $options"
  [ "$synopsis" = "$options" ] || fail "$dir/rastliny.1's synopsis names $synopsis, its options are $options"
  [ "$help_options" = "$options" ] || fail "rastliny --help names $help_options, $dir/rastliny.1 $options"
done

# The list's order as README.md and the manual pages describe it: the same sequence of the
# Slovak letters with marks in each, every one of them, in the order of their Windows-1250
# bytes and after z (the sort compares those bytes: plant_table_test).
readme_order=$(grep -o 'Š Ť Ž[^.]*ý' "$source/README.md")
for dir in man1 sk/man1; do
  page_order=$(zcat "$root/share/man/$dir/rastliny.1.gz" | grep -o '^Š Ť Ž.*ý')
  [ "$page_order" = "$readme_order" ] || fail "$dir/rastliny.1 gives the order $page_order, README.md $readme_order"
done
letters='á ä č ď é í ĺ ľ ň ó ô ŕ š ť ú ý ž Á Ä Č Ď É Í Ĺ Ľ Ň Ó Ô Ŕ Š Ť Ú Ý Ž'
[ "$(tr ' ' '\n' <<<"$readme_order" | sort | tr '\n' ' ')" = "$(tr ' ' '\n' <<<"$letters" | sort | tr '\n' ' ')" ] ||
  fail "README.md's order does not name each Slovak letter with a mark once: $readme_order"
bytes=$(printf '%s' "$readme_order" | tr -d ' ' | iconv -f UTF-8 -t CP1250 | od -An -tu1 -v | tr -s ' ' '\n' | grep .)
sort -n -u -c <<<"$bytes" && [ "$(head -n 1 <<<"$bytes")" -gt "$(printf %d "'z")" ] ||
  fail "README.md's order is not Windows-1250's: $readme_order"

# The AppStream data: the licence, and the newest release is this version, with its notes.
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$meta" || fail "no project_license"
first_release=$(grep -o '<release version="[^"]*" date="[^"]*"' "$meta" | head -n 1)
[ "$first_release" = "<release version=\"$version\" date=\"$(sed -n 's/^## \([^ ]*\) (\(.*\))$/\2/p' "$source/CHANGELOG.md" | head -n 1)\"" ] ||
  fail "the newest AppStream release is: $first_release"
grep -q '<li>' "$meta" || fail "the AppStream release has no notes"
# The changelog, in Debian's form: this version first, each item of CHANGELOG.md's newest
# version in it, and its items' lines under 80 columns.
changelog=$root/share/doc/rastliny/changelog.gz
zcat "$changelog" | head -n 1 | grep -qx "rastliny ($version) unstable; urgency=medium" ||
  fail "the changelog begins: $(zcat "$changelog" | head -n 1)"
if command -v dpkg-parsechangelog >/dev/null; then
  parsed=$(zcat "$changelog" | dpkg-parsechangelog -l - -S Version 2>&1) || fail "dpkg-parsechangelog: $parsed"
  [ "$parsed" = "$version" ] || fail "the changelog's version is $parsed"
fi
long=$(zcat "$changelog" | awk '/^  / && length > 79')
[ -z "$long" ] || fail "changelog lines of 80 columns or more: $long"
items=$(awk '/^## /{n++} n==1 && /^- /{print substr($0, 3, 40)}' "$source/CHANGELOG.md")
[ -n "$items" ] || fail "CHANGELOG.md's newest version has no items"
while IFS= read -r item; do
  zcat "$changelog" | tr '\n' ' ' | sed 's/  */ /g' | grep -qF -- "* $item" ||
    fail "the changelog lacks the item: $item"
done <<<"$items"
# The licence: the GPL's text at the top of the source, the copyright file in Debian's
# machine-readable form.
if [ -f /usr/share/common-licenses/GPL-3 ]; then
  cmp -s "$source/LICENSE" /usr/share/common-licenses/GPL-3 || fail "LICENSE is not the GPL-3 text"
fi
copyright=$root/share/doc/rastliny/copyright
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable form"
grep -qx 'License: GPL-3+' "$copyright" && grep -qx 'Files: \*' "$copyright" ||
  fail "the copyright file does not put every file under GPL-3+"

echo PASS
