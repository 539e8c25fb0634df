#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Reads CHANGELOG.md and writes one of the forms made from it on standard output:
#
#   changelog.sh latest    CHANGELOG.md                 the newest "VERSION DATE"
#   changelog.sh debian    CHANGELOG.md "NAME <MAIL>"   the Debian changelog
#   changelog.sh appstream CHANGELOG.md                 AppStream <release> elements
#
# A version is a heading "## VERSION (YYYY-MM-DD)"; its items are lines "- text", continued
# on lines indented by two spaces. Anything before the first version is left out. A heading
# of another form, or an item outside a version, is an error (status 1, a line on stderr).
set -eu
mode=${1:?latest, debian or appstream}
file=${2:?the CHANGELOG.md}
maintainer=${3:-}

# One line per version, "V<TAB>version<TAB>date", and per item, "I<TAB>text", each item on
# one line.
parsed=$(awk '
  function flush() { if (item != "") print "I\t" item; item = "" }
  function bad(why) { printf "%s:%d: %s\n", FILENAME, NR, why > "/dev/stderr"; failed = 1; exit 1 }
  /^## / {
    flush()
    if (!match($0, /^## [0-9][0-9.]*[0-9]? \([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\)$/))
      bad("a version heading is \"## VERSION (YYYY-MM-DD)\"")
    split(substr($0, 4), part, " ")
    print "V\t" part[1] "\t" substr(part[2], 2, 10)
    versions++
    next
  }
  /^- / {
    flush()
    if (!versions) bad("an item before the first version")
    item = substr($0, 3)
    next
  }
  /^  [^ ]/ && item != "" { sub(/^  /, ""); item = item " " $0; next }
  /^[ \t]*$/ { flush(); next }
  versions { bad("a line that is neither an item nor its continuation") }
  END { if (failed) exit 1; flush(); if (!versions) bad("no version") }
' "$file")

escape_xml() { printf '%s' "$1" | sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g'; }

# Debian's changelog wraps each item at 80 columns: "  * " then lines indented by four.
wrap_item() { printf '%s\n' "$1" | fold -s -w 74 | sed -e 's/ *$//' -e '1s/^/  * /' -e '1!s/^/    /'; }

tab=$(printf '\t')
case $mode in
  latest)
    printf '%s\n' "$parsed" | awk -F '\t' '$1 == "V" { print $2 " " $3; exit }'
    ;;
  debian)
    [ -n "$maintainer" ] || { echo "changelog.sh: debian needs the maintainer" >&2; exit 2; }
    version=
    date=
    end_entry() {
      [ -n "$version" ] || return 0
      when=$(LC_ALL=C TZ=UTC date -R -d "$date" 2>/dev/null) ||
        { echo "changelog.sh: $version: $date is not a date" >&2; exit 1; }
      printf '\n -- %s  %s\n' "$maintainer" "$when"
    }
    printf '%s\n' "$parsed" | {
      first=1
      while IFS=$tab read -r kind a b; do
        if [ "$kind" = V ]; then
          end_entry
          [ "$first" -eq 1 ] || echo
          first=0
          version=$a
          date=$b
          printf 'rastliny (%s) unstable; urgency=medium\n\n' "$version"
        else
          wrap_item "$a"
        fi
      done
      end_entry
    }
    ;;
  appstream)
    printf '%s\n' "$parsed" | {
      open=0
      while IFS=$tab read -r kind a b; do
        if [ "$kind" = V ]; then
          [ "$open" -eq 0 ] || printf '        </ul>\n      </description>\n    </release>\n'
          printf '    <release version="%s" date="%s">\n      <description>\n        <ul>\n' "$a" "$b"
          open=1
        else
          printf '          <li>%s</li>\n' "$(escape_xml "$a")"
        fi
      done
      [ "$open" -eq 0 ] || printf '        </ul>\n      </description>\n    </release>\n'
    }
    ;;
  *)
    echo "changelog.sh: unknown form $mode" >&2
    exit 2
    ;;
esac
