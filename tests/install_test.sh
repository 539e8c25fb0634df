#!/usr/bin/env bash
# The install into a staging folder: every file in its freedesktop place under the prefix,
# the installed desktop entry and AppStream data valid and pointing at what was installed,
# the icons of their sizes, the manual pages readable.
#
#   install_test.sh <build folder> <source folder>
source "$(dirname "$0")/support/x_session.sh"
build=$(realpath "${1:?the build folder}")
source=$(realpath "${2:?the source folder}")
make_work rastliny-install
readonly id=local.rastliny.Rastliny

DESTDIR=$work/root cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
  fail "cmake --install: $(cat "$work/install.log")"
root=$work/root/usr

expected=(
  bin/rastliny bin/rastliny-csv bin/rastliny-launcher
  "share/applications/$id.desktop"
  "share/metainfo/$id.metainfo.xml"
  "share/icons/hicolor/scalable/apps/$id.svg"
  share/rastliny/pozadie.jpg
  share/man/man1/rastliny.1.gz share/man/man1/rastliny-csv.1.gz
  share/man/man1/rastliny-launcher.1.gz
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
for b in rastliny rastliny-csv rastliny-launcher; do
  [ -x "$root/bin/$b" ] || fail "/usr/bin/$b is not executable"
done
cmp -s "$root/share/rastliny/pozadie.jpg" "$source/examples/catalogue/pozadie.jpg" ||
  fail "pozadie.jpg is not the sample's background"

# The desktop entry: valid, starts an installed command, names the installed icon.
desktop=$root/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ -x "$root/bin/${exec_line%% *}" ] || fail "Exec=$exec_line is not an installed command"
[ "$(sed -n 's/^Icon=//p' "$desktop")" = "$id" ] || fail "Icon= is not $id"
# The menu shows the window's own name in every language.
[ "$(grep '^Name' "$desktop")" = 'Name=Databáza rastlín' ] ||
  fail "the menu entry is not named Databáza rastlín alone: $(grep '^Name' "$desktop")"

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

# The manual pages: groff reads them without a warning, and each names its command.
for page in rastliny rastliny-csv rastliny-launcher; do
  warnings=$(zcat "$root/share/man/man1/$page.1.gz" | groff -k -Kutf8 -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || fail "$page.1: $warnings"
  zcat "$root/share/man/man1/$page.1.gz" | grep -q "^$page \\\\-" || fail "$page.1 has no NAME line"
done

echo PASS
